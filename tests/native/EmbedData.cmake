# Turns a game data file into a C++ source holding its bytes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUTPUT} "#include <cstdint>\nalignas(16) extern const uint8_t ${NAME}[] = {${body}};\nextern const uint32_t ${NAME_SIZE} = ${size};\n")
