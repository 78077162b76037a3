# cmake -DFILE=path -P crlf.cmake: ends every line of a text file with CR LF, as
# Windows editors expect.
file(READ "${FILE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${FILE}" "${text}")
