; Values for the debugger to show: an array, a real, a text, a total that a loop
; changes, and a script error at the end (a return without its gosub).
	dim squares, 10
	i = 0
	repeat 10
		squares(i) = i * i
		i += 1
	loop
	i = 3
	rate = 1.5
	name = "kvo"
	total = 0
	repeat 5
		total += squares(cnt)
	loop
	mes "total = " + total
	mes "scaled: " + (rate * total)
	return
