; The demo script: a loop with a gosub into an included file, an if/else, a long loop
; to pause in, and a division by zero near the end.
	total = 0
	mes "adding 1 to 3"
	repeat 3
		gosub *add
	loop
	mes "total = " + total
	if total = 6 {
		mes "the sum is right"
	} else {
		mes "the sum is wrong"
	}
	spins = 0
	repeat 300
		spins += 1
		wait 1
	loop
	mes "spins = " + spins
	divisor = total - 6
	mes "dividing by " + divisor
	result = total / divisor
	mes "never shown: " + result
	end

#include "util.as"
