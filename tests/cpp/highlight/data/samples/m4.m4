dnl Define a greeting macro
define(`GREET', `Hello, $1!')dnl
changequote([, ])dnl
ifdef([DEBUG], [define([LOG], [errprint([$1
])])], [define([LOG], [])])dnl
GREET([world])
LOG([starting])
divert(-1)
include(`common.m4')
divert(0)dnl
