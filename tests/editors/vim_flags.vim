" Writes to $TAMI_VIM_RESULT what Vim's Tamrel colouring makes of the buffer:
" the first line holding a tamrelError (0 for none), and 1 if a comment or
" string is still open at the end (a line added below the text lands in it).
call append('$', 'x')
let s:error = 0
for s:lnum in range(1, line('$') - 1)
  for s:col in range(1, len(getline(s:lnum)))
    if synIDattr(synID(s:lnum, s:col, 1), 'name') ==# 'tamrelError'
      let s:error = s:lnum
      break
    endif
  endfor
  if s:error
    break
  endif
endfor
let s:open = synIDattr(synID(line('$'), 1, 1), 'name') =~# '^tamrel\%(Comment\|String\)$'
call writefile([s:error, s:open ? 1 : 0], $TAMI_VIM_RESULT)
qall!
