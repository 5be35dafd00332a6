#!/usr/bin/env raku
# Count word frequencies
use v6;

sub MAIN(Str $file = 'input.txt') {
    my %count;
    for $file.IO.lines -> $line {
        %count{$_}++ for $line.words;
    }
    for %count.sort(-*.value).head(5) -> $pair {
        say "{$pair.key}: {$pair.value}";
    }
}

class Point {
    has $.x = 0;
    has $.y = 0;
    method norm { sqrt($!x ** 2 + $!y ** 2) }
}
