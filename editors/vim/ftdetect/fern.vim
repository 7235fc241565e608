" Fern source files.
autocmd BufRead,BufNewFile *.fern setfiletype fern
