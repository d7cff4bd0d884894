" Vim syntax file for Tamrel, the teaching language of tami (.tam files).
if exists('b:current_syntax')
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

" Words are ASCII letters, digits and the underscore, case-sensitive.
syn case match
syn iskeyword a-z,A-Z,48-57,_

syn keyword tamrelConditional cond
syn keyword tamrelRepeat      loop
syn keyword tamrelStatement   return goto
syn keyword tamrelKeyword     def const rout
syn keyword tamrelType        int rat str
syn keyword tamrelOperatorWord and or mod
syn keyword tamrelReserved    file push pop
syn keyword tamrelPrimitive   _prim_cin _prim_cout _prim_fio _prim_asc _prim_rand _prim_stop
syn keyword tamrelConstant    nl

" The name after rout, after # and after goto.
syn match tamrelFunction /\%(\<rout\s\+\)\@<=\h\w*/
syn match tamrelLabel    /#\s*\h\w*/
syn match tamrelLabel    /\%(\<goto\s\+\)\@<=\h\w*/

syn match tamrelOperator /<-\|<=\|>=\|<>\|[-+*\/^&<>=]/
" A character that starts no token, and a closing brace outside a comment.
syn match tamrelError    /[^\x01-\x20A-Za-z0-9_+\-*\/\\=(),<>$.\[\];:&#^"{]/

" A number starts with a digit and takes every digit and dot after it; a dot
" makes it a rat. The rat pattern comes last so that it wins over the int one.
syn match tamrelNumber /\%([A-Za-z0-9_]\@1<!\)\d\+/
syn match tamrelFloat  /\%([A-Za-z0-9_]\@1<!\)\d\+\.[0-9.]*/

" A doubled quote stands for one quote; a string may go on over the next line.
" The matchgroup keeps the opening quote out of the contents, so that the
" empty string "" is not taken for a doubled quote.
syn region tamrelString matchgroup=tamrelString start=/"/ end=/"/ contains=tamrelQuote
syn match  tamrelQuote /""/ contained

" $ where a token may start: the rest of the line, verbatim, is the file name.
syn match tamrelInclude     /\$/ nextgroup=tamrelIncludeFile
syn match tamrelIncludeFile /.*$/ contained

" { } comments span lines and do not nest; {{ comments out the rest of the line.
syn region tamrelComment start=/{/ end=/}/ contains=@Spell
syn match  tamrelLineComment /{{.*$/ contains=@Spell
" Comments and strings span lines: look back far enough to know where one began.
syn sync minlines=100

hi def link tamrelConditional  Conditional
hi def link tamrelRepeat       Repeat
hi def link tamrelStatement    Statement
hi def link tamrelKeyword      Keyword
hi def link tamrelType         Type
hi def link tamrelOperatorWord Operator
hi def link tamrelOperator     Operator
hi def link tamrelReserved     Keyword
hi def link tamrelPrimitive    Special
hi def link tamrelConstant     Constant
hi def link tamrelFunction     Function
hi def link tamrelLabel        Label
hi def link tamrelError        Error
hi def link tamrelNumber       Number
hi def link tamrelFloat        Float
hi def link tamrelString       String
hi def link tamrelQuote        SpecialChar
hi def link tamrelInclude      Include
hi def link tamrelIncludeFile  String
hi def link tamrelComment      Comment
hi def link tamrelLineComment  Comment

let b:current_syntax = 'tamrel'
let &cpo = s:cpo_save
unlet s:cpo_save
