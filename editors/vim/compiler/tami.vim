" Vim compiler file for tami: `:compiler tami`, then `:make` runs the current
" file and the quickfix list jumps to the reports.
if exists('current_compiler')
  finish
endif
let current_compiler = 'tami'
if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif
let s:cpo_save = &cpo
set cpo&vim

" The program runs in Vim's current folder, where it finds its data files.
CompilerSet makeprg=tami\ %:S

" In order:
" - the language server's --check lines, FILE:LINE:COL: error CODE: TEXT or
"   FILE:LINE:COL: warning NAME: TEXT, each with particulars below it indented
"   by two blanks, which are kept as the message's further lines;
" - tami's reports, ** Error (FILE:LINE) CODE: TEXT (%t takes the E of Error);
" - what the program printed, left out: every other line that does not begin
"   with **. The lines left (the reports without a position, of the command
"   line, opening a file or -f, and the line after a fatal report) stay in the
"   list as text that does not jump.
CompilerSet errorformat=
      \%E%f:%l:%c:\ error\ %m,
      \%W%f:%l:%c:\ warning\ %m,
      \%C\ \ %m,
      \**\ %trror\ (%f:%l)\ %m,
      \%-G%\\(**%\\)%\\@!%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
