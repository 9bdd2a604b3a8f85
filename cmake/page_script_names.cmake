# The names a page script declares at its top level, where every script of the
# page shares one global scope: a later declaration of the same name silently
# replaces the earlier one, so the assembly refuses a page with two.
#
#   mervana_page_script_names(<file> <out var>)
#
# Sets <out var> to a list of "name|kind|line" for each top-level `function`
# (`async function`, `function*`), `class`, and each name a top-level `var`,
# `let` or `const` statement declares (`var a = 1, b;` gives a and b).
# Top level means outside every brace, bracket and parenthesis, so names in a
# function body, a block or a `for (...)` head do not count, and neither do
# function expressions (`var f = function g() {}` declares only f).
#
# A small scanner, good enough for the page's own sources: it skips comments,
# strings, template literals (a backtick inside `${...}` is not understood)
# and regular expression literals (a `/` after a value is taken as division,
# after an operator, an opening bracket or a keyword such as `return` as the
# start of a regular expression). Destructuring declarations are skipped.

# Regular expressions at the start of the text still to scan. Backslashes are
# doubled for CMake, so "\\\\" is one backslash of the expression.
set(_mv_re_space "^[ \t\r\n]+")
set(_mv_re_word "^[A-Za-z0-9_$]+")
set(_mv_re_single "^'([^'\\\\\n]|\\\\.)*'")
set(_mv_re_double "^\"([^\"\\\\\n]|\\\\.)*\"")
set(_mv_re_template "^`([^`\\\\]|\\\\.)*`")
set(_mv_re_regexp "^/([^/\\\\[\n]|\\\\.|\\[([^]\\\\\n]|\\\\.)*\\])+/[A-Za-z]*")
# Inside brackets only strings, comments, regular expressions and the brackets
# themselves matter, so everything else is skipped in one step.
set(_mv_re_inner "^[^]'\"`/{}()[]+")
# Words after which a `/` starts a regular expression.
set(_mv_re_keyword_end
    "(^|[^A-Za-z0-9_$])(return|typeof|case|do|else|in|of|new|delete|void|throw|instanceof|yield|await)$")

function(mervana_page_script_names file out)
  file(READ "${file}" text)
  string(LENGTH "${text}" rest_length)
  set(total ${rest_length})
  set(rest "${text}")
  set(names "")
  set(depth 0)
  # Whether a `/` here would start a regular expression ("re") or divide ("div").
  set(slash re)
  # The kind of declaration whose name comes next, if any.
  set(expect "")
  # The kind of the top-level var/let/const statement being read, until its `;`.
  set(statement "")

  while(rest_length GREATER 0)
    string(SUBSTRING "${rest}" 0 1 c)
    set(m "${c}")
    if(depth GREATER 0 AND NOT c MATCHES "[]'\"`/{}()[]")
      # Inside brackets only what opens or closes something matters.
      string(REGEX MATCH "${_mv_re_inner}" m "${rest}")
      _mv_slash_after("${m}" slash)
    elseif(c MATCHES "[ \t\r\n]")
      string(REGEX MATCH "${_mv_re_space}" m "${rest}")
    elseif(c MATCHES "[A-Za-z0-9_$]")
      string(REGEX MATCH "${_mv_re_word}" m "${rest}")
      if(m STREQUAL "var" OR m STREQUAL "let" OR m STREQUAL "const")
        set(statement "${m}")
        set(expect "${m}")
      elseif((m STREQUAL "function" OR m STREQUAL "class") AND statement STREQUAL "")
        set(expect "${m}")
      elseif(m STREQUAL "async" AND statement STREQUAL "")
        # `async function name`: the name is still to come.
      elseif(NOT expect STREQUAL "")
        math(EXPR offset "${total} - ${rest_length}")
        string(SUBSTRING "${text}" 0 ${offset} before)
        string(REGEX MATCHALL "\n" breaks "${before}")
        list(LENGTH breaks line)
        math(EXPR line "${line} + 1")
        list(APPEND names "${m}|${expect}|${line}")
        set(expect "")
      endif()
      _mv_slash_after("${m}" slash)
    elseif(c STREQUAL "'" OR c STREQUAL "\"" OR c STREQUAL "`")
      if(c STREQUAL "'")
        string(REGEX MATCH "${_mv_re_single}" m "${rest}")
      elseif(c STREQUAL "\"")
        string(REGEX MATCH "${_mv_re_double}" m "${rest}")
      else()
        string(REGEX MATCH "${_mv_re_template}" m "${rest}")
      endif()
      if(m STREQUAL "")
        set(m "${c}")
      endif()
      set(slash div)
      set(expect "")
    elseif(c STREQUAL "/")
      string(SUBSTRING "${rest}" 0 2 two)
      if(two STREQUAL "//")
        string(FIND "${rest}" "\n" end)
        if(end EQUAL -1)
          set(m "${rest}")
        else()
          string(SUBSTRING "${rest}" 0 ${end} m)
        endif()
      elseif(two STREQUAL "/*")
        string(FIND "${rest}" "*/" end)
        if(end EQUAL -1)
          set(m "${rest}")
        else()
          math(EXPR end "${end} + 2")
          string(SUBSTRING "${rest}" 0 ${end} m)
        endif()
      else()
        set(m "")
        if(slash STREQUAL "re")
          string(REGEX MATCH "${_mv_re_regexp}" m "${rest}")
        endif()
        if(m STREQUAL "")
          set(m "/")
          set(slash re)
        else()
          set(slash div)
        endif()
        set(expect "")
      endif()
    elseif(c MATCHES "[[({]")
      math(EXPR depth "${depth} + 1")
      set(slash re)
      set(expect "")
    elseif(c MATCHES "[])}]")
      if(depth GREATER 0)
        math(EXPR depth "${depth} - 1")
      endif()
      if(c STREQUAL "}")
        set(slash re)
      else()
        set(slash div)
      endif()
      set(expect "")
    else()
      # An operator or separator at the top level.
      if(c STREQUAL ";")
        set(statement "")
        set(expect "")
      elseif(c STREQUAL "," AND NOT statement STREQUAL "")
        set(expect "${statement}")
      elseif(NOT (c STREQUAL "*" AND expect STREQUAL "function"))
        # `function* name` keeps waiting for its name; anything else ends the wait.
        set(expect "")
      endif()
      set(slash re)
    endif()
    string(LENGTH "${m}" step)
    string(SUBSTRING "${rest}" ${step} -1 rest)
    math(EXPR rest_length "${rest_length} - ${step}")
  endwhile()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Whether a `/` after the skipped text would start a regular expression.
function(_mv_slash_after skipped var)
  string(STRIP "${skipped}" s)
  if(s STREQUAL "")
    return()
  endif()
  if(s MATCHES "${_mv_re_keyword_end}")
    set(${var} re PARENT_SCOPE)
  elseif(s MATCHES "[A-Za-z0-9_$]$")
    set(${var} div PARENT_SCOPE)
  else()
    set(${var} re PARENT_SCOPE)
  endif()
endfunction()
