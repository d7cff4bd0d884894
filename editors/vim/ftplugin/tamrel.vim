" Vim settings for Tamrel buffers: the blocks are made by indentation, so the
" buffer indents with blanks, two columns a level as the guide writes it.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

setlocal expandtab shiftwidth=2 softtabstop=2 autoindent
" tami counts 5 columns for every TAB wherever it stands, not up to the next
" multiple of 5. With tabstop=5 Vim shows the depth tami sees only where the
" indentation is made of TABs alone: after a blank, a TAB reaches the next stop
" here but 5 columns further in tami. expandtab keeps new TABs out.
setlocal tabstop=5
" {{ comments a line to its end; { } is the block comment.
setlocal comments=:{{ commentstring={{\ %s
setlocal formatoptions-=t formatoptions+=croql

" :make runs tami on the file and jumps to its reports (compiler/tami.vim).
compiler tami

let b:undo_ftplugin = 'setlocal expandtab< shiftwidth< softtabstop< autoindent<'
      \ . ' tabstop< comments< commentstring< formatoptions< makeprg< errorformat<'
      \ . ' | unlet! b:current_compiler'
