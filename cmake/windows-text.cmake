# cmake -DIN=FILE -DOUT=FILE -P windows-text.cmake: copies a UTF-8 text file with CR LF line ends and a
# UTF-8 byte order mark, so that Notepad and the other Windows editors show it as it is written.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE "${OUT}" "${bom}${text}")
