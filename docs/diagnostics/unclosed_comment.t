$ fernc unclosed_comment.fern
unclosed_comment.fern:1: error: unterminated comment
    1 | /* The entry point.
      | 
$ echo $?
1
$ fernc -nocpp unclosed_comment.fern
fernc: lexing failed: unterminated block comment starting at "unclosed_comment.fern", line 1, character 1
$ echo $?
2
