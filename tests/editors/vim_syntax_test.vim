" Checks the syntax group at chosen tokens of sample.tam. Run by vim_test.sh:
" vim -Nu NONE -es --cmd 'set rtp^=editors/vim' -S vim_syntax_test.vim sample.tam
" Each entry: line, token (its first occurrence on the line, or [token, n]
" for the n-th), expected group for every character of it.
let s:cases = [
  \ [1, '{ A sample', 'tamrelComment'],
  \ [2, 'test checks. }', 'tamrelComment'],
  \ [3, '$', 'tamrelInclude'],
  \ [3, 'lib/console.tam {{ part of the name', 'tamrelIncludeFile'],
  \ [4, 'rout', 'tamrelKeyword'],
  \ [4, 'fact', 'tamrelFunction'],
  \ [4, 'int', 'tamrelType'],
  \ [5, 'cond', 'tamrelConditional'],
  \ [5, '<=', 'tamrelOperator'],
  \ [5, '1', 'tamrelNumber'],
  \ [6, 'return', 'tamrelStatement'],
  \ [7, 'fact', ''],
  \ [9, 'def', 'tamrelKeyword'],
  \ [9, '<-', 'tamrelOperator'],
  \ [9, '12', 'tamrelNumber'],
  \ [9, 'ab', ''],
  \ [10, 'const', 'tamrelKeyword'],
  \ [10, 'rat', 'tamrelType'],
  \ [10, '0.5', 'tamrelFloat'],
  \ [11, 'str', 'tamrelType'],
  \ [11, '"say ', 'tamrelString'],
  \ [11, '""', 'tamrelQuote'],
  \ [11, 'hi', 'tamrelString'],
  \ [11, '&', 'tamrelOperator'],
  \ [11, 'nl', 'tamrelConstant'],
  \ [13, 'second {{ still the string"', 'tamrelString'],
  \ [14, 'loop', 'tamrelRepeat'],
  \ [14, '<', 'tamrelOperator'],
  \ [14, '-', 'tamrelOperator'],
  \ [14, 'or', 'tamrelOperatorWord'],
  \ [14, 'order', ''],
  \ [14, '""', 'tamrelString'],
  \ [14, [')', 2], ''],
  \ [15, 'mod', 'tamrelOperatorWord'],
  \ [15, '^', 'tamrelOperator'],
  \ [16, '#again', 'tamrelLabel'],
  \ [16, '1.2.3', 'tamrelFloat'],
  \ [16, '{ a block { comment', 'tamrelComment'],
  \ [17, 'still }', 'tamrelComment'],
  \ [17, '_prim_cout', 'tamrelPrimitive'],
  \ [17, 'Def', ''],
  \ [18, 'goto', 'tamrelStatement'],
  \ [18, 'again', 'tamrelLabel'],
  \ [19, '_prim_coutx', ''],
  \ [19, '}', 'tamrelError'],
  \ [19, '%', 'tamrelError'],
  \ [19, '{{ comment', 'tamrelLineComment'],
  \ ]

let s:out = []
for [s:lnum, s:where, s:group] in s:cases
  let [s:token, s:nth] = type(s:where) == v:t_list ? s:where : [s:where, 1]
  let s:col = 0
  for s:i in range(s:nth)
    let s:col = stridx(getline(s:lnum), s:token, s:col) + 1
    if s:col == 0
      break
    endif
  endfor
  if s:col == 0
    call add(s:out, printf('FAIL line %d: %s is not on the line', s:lnum, string(s:token)))
    continue
  endif
  for s:c in range(s:col, s:col + len(s:token) - 1)
    let s:got = synIDattr(synID(s:lnum, s:c, 1), 'name')
    if s:got !=# s:group
      call add(s:out, printf('FAIL line %d col %d (%s): expected %s, got %s',
            \ s:lnum, s:c, string(s:token), string(s:group), string(s:got)))
      break
    endif
  endfor
endfor
if &filetype !=# 'tamrel'
  call add(s:out, 'FAIL a .tam file gets the filetype ' . string(&filetype))
endif
call add(s:out, printf('%d positions checked; %d failures', len(s:cases), len(filter(copy(s:out), 'v:val =~# "^FAIL"'))))
call writefile(s:out, $TAMI_VIM_RESULT)
if len(s:out) > 1
  cquit
endif
qall!
