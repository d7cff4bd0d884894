" Vim's Tamrel settings and `:compiler tami`, run headless by vim_make_test.sh
" in a copy of the folder reports/, with the tami under test first on PATH:
" the ftplugin's options and their undoing, then the quickfix list that
" `:make` fills from tami's reports, and the one read from the language
" server's --check form (check.txt).
let s:out = []
function s:Expect(what, got, expected) abort
  if a:got !=# a:expected
    call add(s:out, printf('FAIL %s: expected %s, got %s', a:what, string(a:expected), string(a:got)))
  endif
endfunction

" The entries that jump, each as 'file:line:col type text'.
function s:Located(list) abort
  return map(filter(copy(a:list), 'v:val.valid'),
        \ 'printf("%s:%d:%d %s %s", bufname(v:val.bufnr), v:val.lnum, v:val.col, v:val.type, v:val.text)')
endfunction

function s:Texts(list) abort
  return map(filter(copy(a:list), '!v:val.valid'), 'v:val.text')
endfunction

" --- The ftplugin, on prog.tam.
call s:Expect('filetype', &filetype, 'tamrel')
for [s:option, s:value] in [['expandtab', 1], ['tabstop', 5], ['shiftwidth', 2],
      \ ['softtabstop', 2], ['autoindent', 1], ['commentstring', '{{ %s']]
  call s:Expect('&l:' . s:option, eval('&l:' . s:option), s:value)
endfor
" A TAB-only indentation is as deep for Vim as for tami: 5 columns a TAB.
call setline(line('$') + 1, "\t\tx")
call s:Expect('indent of two TABs', indent('$'), 10)
silent $delete _
setlocal nomodified
setlocal filetype=text
call s:Expect('expandtab after the filetype changed', &l:expandtab, 0)
call s:Expect('tabstop after the filetype changed', &l:tabstop, 8)
call s:Expect('makeprg after the filetype changed', &l:makeprg, &g:makeprg)
setlocal filetype=tamrel

" --- :make runs tami on the file and jumps to the first report.
call s:Expect('compiler', b:current_compiler, 'tami')
silent make
call s:Expect(':make jumps to', [bufname('%'), line('.')], ['lib/tools.tam', 2])
call s:Expect('reports of :make', s:Located(getqflist()), [
      \ 'lib/tools.tam:2:0 E F02: Undeclared identifier: missing',
      \ 'lib/tools.tam:2:0 E F11: Type is incompatible',
      \ 'prog.tam:4:0 E F11: Type is incompatible',
      \ 'prog.tam:5:0 E F06: Missing end-of-line: "(a.tam:9) F01: looks like a report"'])
silent cnext
silent cnext
call s:Expect(':cnext twice lands on', [bufname('%'), line('.')], ['prog.tam', 4])
call s:Expect('lines of :make that do not jump', s:Texts(getqflist()), [])

" A run-time report, after what the program printed.
silent edit divide.tam
silent make
call s:Expect('reports of a run', s:Located(getqflist()),
      \ ['divide.tam:4:0 E R03: Divide by zero attempted'])
call s:Expect('the fatal line of a run', s:Texts(getqflist()), ['** Fatal Error: Terminating program...'])

" Reports without a position stay as text that does not jump.
cgetexpr system('tami nothere 2>&1')
call s:Expect('reports without a position', s:Located(getqflist()), [])
call s:Expect('their text', s:Texts(getqflist()), [
      \ '** Error P04: Error opening file: nothere',
      \ '** (continued...) Also attempted with ".tam"',
      \ '** Fatal Error: Terminating program...'])
cgetexpr system('tami -f prog 2>&1')
call s:Expect('reports under -f', s:Located(getqflist()), [])
call s:Expect('their count under -f', len(s:Texts(getqflist())), 4)

" --- The language server's --check form, particulars and all.
cgetfile check.txt
call s:Expect('the --check form', s:Located(getqflist()), [
      \ "lib/tools.tam:2:18 E F02: Undeclared identifier: missing\nno variable, constant or routine of that name is defined above this line",
      \ "prog.tam:4:17 E F11: Type is incompatible\nn is an int; the value is a str\nmend: convert it with int, or define n as a str",
      \ "prog.tam:5:14 W statement-continues: The line goes on after a complete statement\n  the text on the right is a second value"])
call s:Expect('lines of --check that do not jump', s:Texts(getqflist()), [])

call add(s:out, printf('ftplugin, :make and --check checked; %d failures', len(s:out)))
call writefile(s:out, $TAMI_VIM_RESULT)
if len(s:out) > 1
  cquit
endif
qall!
