;;; Utilities for lists
(defpackage :utils
  (:use :common-lisp)
  (:export #:flatten))

(in-package :utils)

(defun flatten (tree)
  "Return the leaves of TREE as a flat list."
  (cond ((null tree) nil)
        ((atom tree) (list tree))
        (t (append (flatten (car tree))
                   (flatten (cdr tree))))))

(defparameter *limit* 42)
(format t "~a items~%" (length (flatten '(1 (2 3) #\a 4.5))))
