#!/usr/bin/env tclsh
# Greet each name on the command line
proc greet {name {greeting "Hello"}} {
    return "$greeting, $name!"
}

set names [list Ada Charles Grace]
foreach n $names {
    puts [greet $n]
}
if {[llength $argv] > 0} {
    puts "args: [join $argv {, }]"
} else {
    puts stderr "no arguments"
}
array set ages {ada 36 charles 79}
