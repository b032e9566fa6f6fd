# A debugging session of examples/main.as; scripts/run-demo.sh runs it.
# Breakpoints in two files (lines count from 1):
break main.as:6
break util.as:5
info breakpoints
# Run to the first breakpoint, the gosub in main.as.
run
where
# Step into the included file: the gosub leads to util.as, onto the subroutine's first
# statement.
step
list
# The script's values, asked of the host: the gosub levels, an expression.
backtrace
print "cnt = " + cnt
continue
delete 1
# The breakpoint in util.as is hit on each pass of the loop.
continue
where
info breakpoints
clear
# The script goes on to a long loop: stop at its first line, let it spin, pause it.
break main.as:16
continue
clear
continue
pause
where
list
# Let it run on to the division by zero near the end: kvorun holds the script at that line,
# where its values can be read; a continue lets it end.
continue
info exception
print divisor
continue
where
quit
