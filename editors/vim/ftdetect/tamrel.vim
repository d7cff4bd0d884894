" Tamrel programs are the .tam files.
autocmd BufNewFile,BufRead *.tam setfiletype tamrel
