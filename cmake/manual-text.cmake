# cmake -DFILE=path -DCHARSET=utf8|cp437 -P manual-text.cmake: the manual as groff
# renders it in ASCII, with the one character ASCII lacks written in the file's own
# character set (the "1/2" of ENiGMA's name as UTF-8, or as CP437 0xAB), and under
# CP437 every line ended with CR LF, as Windows editors expect.
file(READ "${FILE}" text)
if(CHARSET STREQUAL "cp437")
  string(ASCII 171 half)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
else()
  string(ASCII 194 189 half)
endif()
string(REPLACE "ENiGMA1/2" "ENiGMA${half}" text "${text}")
file(WRITE "${FILE}" "${text}")
