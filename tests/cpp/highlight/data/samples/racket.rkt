#lang racket
;; Fibonacci with memoisation
(define memo (make-hash))

(define (fib n)
  (hash-ref! memo n
             (lambda ()
               (if (< n 2)
                   n
                   (+ (fib (- n 1)) (fib (- n 2)))))))

(for ([i (in-range 10)])
  (printf "fib(~a) = ~a\n" i (fib i)))
(displayln #t)
(define pi-ish 3.14159)
