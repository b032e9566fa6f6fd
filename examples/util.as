; Helpers of the demo, included by main.as.
*add
	amount = cnt + 1
	total += amount
	mes "added " + amount
	return
