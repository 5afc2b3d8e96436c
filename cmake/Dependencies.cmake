# Every outside library the project uses, found once. scripts/deps installs them.
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

find_path(STB_INCLUDE_DIR stb_truetype.h PATH_SUFFIXES stb REQUIRED)
add_library(ragtag_stb INTERFACE)
target_include_directories(ragtag_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
