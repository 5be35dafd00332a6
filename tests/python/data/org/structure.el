;; Prints, for each Org file named on the command line, one JSON line: the
;; plain lists (item counts), tables (row count and header rows) and source
;; blocks (languages) of the file, in document order.
(require 'org)
(require 'org-element)
(require 'json)

(defun structure-of-table (table)
  (let ((rows 0) (head nil))
    (dolist (row (org-element-contents table))
      (if (eq (org-element-property :type row) 'rule)
          (when (and (> rows 0) (not head)) (setq head rows))
        (setq rows (1+ rows))))
    (vector "table" rows (if head head 0))))

(dolist (file command-line-args-left)
  (with-temp-buffer
    (insert-file-contents file)
    (let ((org-inhibit-startup t)) (org-mode))
    (let ((found '()))
      (org-element-map (org-element-parse-buffer) '(plain-list table src-block)
        (lambda (el)
          (push (pcase (org-element-type el)
                  ('plain-list (vector "list" (length (org-element-contents el))))
                  ('table (structure-of-table el))
                  ('src-block (vector "src" (org-element-property :language el))))
                found)))
      (princ (json-encode (vconcat (nreverse found))))
      (terpri))))
(setq command-line-args-left nil)
