#!/usr/bin/env bash
# Makes a program's manual page from its own --help (the layout CLI11 writes): the name, the
# synopsis, the description, the options and, for a program with commands, each command's
# own help; then the hand-written sections (environment, files, exit status, examples, see
# also) from man/PAGE.roff. The page is gzipped, as Debian installs manual pages.
#
#   make_man_page.sh PROGRAM PAGE VERSION SECTIONS OUTPUT [--commands]
#
# Run by the build (man/CMakeLists.txt) after the program is linked, so the page always says
# what the program does.
set -euo pipefail
program=$1 page=$2 version=$3 sections=$4 output=$5 commands=${6:-}

help_texts() {
  echo "@@main"
  "$program" --help
  if [[ $commands == --commands ]]; then
    # The names in the "Commands:" section, in its order.
    "$program" --help | awk '/^(Sub)?[Cc]ommands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }
                             on && /^$/ { on = 0 }' |
      while read -r command; do
        echo "@@command $command"
        "$program" "$command" --help
      done
  fi
}

roff=$(help_texts | awk -v page="$page" -v version="$version" '
# Text for roff: backslashes doubled as \e, a "-" that starts an option word as \-, and a
# line that would start with a control character guarded.
function esc(s,    out, i, c, prev) {
  out = ""; prev = " "
  for (i = 1; i <= length(s); i++) {
    c = substr(s, i, 1)
    if (c == "\\") out = out "\\e"
    else if (c == "-" && prev ~ /[ [(,|=-]/) out = out "\\-"
    else out = out c
    prev = c
  }
  if (out ~ /^[.\x27]/) out = "\\&" out
  return out
}
function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
# A usage line: the program and the words it takes in bold, what the user fills in in italics.
function usage(s,    n, words, i, w, core, lead, tail, out) {
  n = split(trim(s), words, / +/)
  out = ""
  for (i = 1; i <= n; i++) {
    w = words[i]; lead = ""; tail = ""
    while (w ~ /^\[/) { lead = lead "["; w = substr(w, 2) }
    while (w ~ /(\]|\.\.\.)$/) {
      if (w ~ /\.\.\.$/) { tail = "..." tail; w = substr(w, 1, length(w) - 3) }
      else { tail = "]" tail; w = substr(w, 1, length(w) - 1) }
    }
    core = (w ~ /^[A-Z]/) ? "\\fI" esc(w) "\\fR" : "\\fB" esc(w) "\\fR"
    out = out (i > 1 ? " " : "") lead core tail
  }
  return out
}
# An option column ("-h,--help", "--card FOLDER", "folder FOLDER" for an argument).
function option_text(s, positional,    names, n, i, parts, m, j, out) {
  sub(/ (Excludes|Needs|REQUIRED).*$/, "", s)
  if (positional) { m = split(s, parts, / +/); return "\\fI" esc(parts[m]) "\\fR" }
  n = split(s, names, /,/)
  out = ""
  for (i = 1; i <= n; i++) {
    m = split(trim(names[i]), parts, / +/)
    out = out (i > 1 ? ", " : "") "\\fB" esc(parts[1]) "\\fR"
    for (j = 2; j <= m; j++) out = out " \\fI" esc(parts[j]) "\\fR"
  }
  return out
}
function paragraphs(from, to,    i, line, open, verbatim) {
  open = 0; verbatim = 0
  for (i = from; i <= to; i++) {
    line = lines[i]
    if (line == "") { if (verbatim) { print ".fi"; verbatim = 0 } open = 0; continue }
    if (line ~ /^usage: /) continue
    if (!open) { print ".PP"; open = 1 }
    if (line ~ /^  /) { if (!verbatim) { print ".nf"; verbatim = 1 } print esc(line); continue }
    if (verbatim) { print ".fi"; verbatim = 0 }
    print esc(line)
  }
  if (verbatim) print ".fi"
}
# One block of help: its description, usage, sections of entries, and the text below them.
function block(kind, name,    i, section, footer_from, u, line, at) {
  description = (count > 0 && lines[1] !~ /^usage:/) ? lines[1] : ""
  u = ""
  for (i = 1; i <= count; i++) if (lines[i] ~ /^usage: /) u = substr(lines[i], 8)
  footer_from = count + 1
  section = ""
  for (i = 1; i <= count; i++) {
    if (lines[i] ~ /^[A-Z][a-z]+:$/) { section = lines[i]; continue }
    if (section != "" && lines[i] == "") { section = ""; footer_from = i + 1; continue }
    if (section == "") continue
    if (lines[i] ~ /^    /) { entry_text[n_entries] = trim(entry_text[n_entries] " " lines[i])
                              continue }
    n_entries++
    line = substr(lines[i], 3)
    at = index(line, "  ")
    if (at == 0) { entry_option[n_entries] = line; entry_text[n_entries] = "" }
    else { entry_option[n_entries] = substr(line, 1, at - 1)
           entry_text[n_entries] = trim(substr(line, at)) }
    entry_section[n_entries] = section
  }
  if (kind == "main") {
    first_block_entries = n_entries
    main_description = description; main_usage = u
    main_footer_from = footer_from; main_count = count
    for (i = 1; i <= count; i++) main_lines[i] = lines[i]
  } else {
    command_count++
    command_name[command_count] = name
    command_synopsis[command_count] = description
    # The command usage of its own text ("usage: kest --card FOLDER ... update ..."), else
    # the generated one.
    command_usage[command_count] = u
    for (i = footer_from; i <= count; i++) {
      if (lines[i] ~ /^usage: / && index(lines[i], " " name)) {
        command_usage[command_count] = substr(lines[i], 8)
      }
    }
    command_from[command_count] = total + 1
    for (i = footer_from; i <= count; i++) all_lines[++total] = lines[i]
    command_to[command_count] = total
  }
}
/^@@/ {
  if (current != "") block(current, current_name)
  current = ($1 == "@@main") ? "main" : "command"; current_name = $2; count = 0; next
}
{ lines[++count] = $0 }
END {
  block(current, current_name)
  print ".TH " toupper(page) " 1 \"\" \"" page " " version "\" \"User Commands\""
  desc = main_description; sub(/\.$/, "", desc)
  desc = tolower(substr(desc, 1, 1)) substr(desc, 2)
  print ".SH NAME"
  print esc(page) " \\- " esc(desc)
  print ".SH SYNOPSIS"
  print ".nf"
  print usage(main_usage)
  for (c = 1; c <= command_count; c++) if (command_usage[c] != "") print usage(command_usage[c])
  print ".fi"
  print ".SH DESCRIPTION"
  print esc(main_description)
  for (i = 1; i <= main_count; i++) lines[i] = main_lines[i]
  paragraphs(main_footer_from, main_count)
  previous = ""
  for (e = 1; e <= n_entries; e++) {
    if (entry_section[e] ~ /ommands:$/) continue
    # Only the first block gives options and arguments: every command takes only -h there.
    if (e > first_block_entries) break
    heading = entry_section[e] == "Positionals:" ? "ARGUMENTS" : "OPTIONS"
    if (heading != previous) { print ".SH " heading; previous = heading }
    print ".TP"
    print option_text(entry_option[e], entry_section[e] == "Positionals:")
    print esc(entry_text[e])
  }
  if (command_count > 0) {
    print ".SH COMMANDS"
    for (c = 1; c <= command_count; c++) {
      print ".SS " command_name[c]
      print esc(command_synopsis[c]) "."
      for (i = command_from[c]; i <= command_to[c]; i++) {
        lines[i - command_from[c] + 1] = all_lines[i]
      }
      paragraphs(1, command_to[c] - command_from[c] + 1)
    }
  }
}')
printf '%s\n' "$roff" | cat - "$sections" | gzip -9n >"$output.tmp"
mv "$output.tmp" "$output"
