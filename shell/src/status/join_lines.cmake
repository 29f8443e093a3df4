# Script mode: writes OUT from IN with every line break and the indentation after it removed, so
# that the status page reads as a page in the source tree and is served as the one line it was.
file(READ "${IN}" text)
string(REGEX REPLACE "\n[ \t]*" "" text "${text}")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
