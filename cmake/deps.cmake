# Third-party libraries, all from Debian packages (tools/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(tl-expected REQUIRED)
find_package(absl REQUIRED)
find_package(jsoncpp REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# LLVM ADT: headers plus LLVMSupport, linked statically.
set(SKV_LLVM_ROOT /usr/lib/llvm-14)
add_library(skv_llvm_adt INTERFACE)
target_include_directories(skv_llvm_adt SYSTEM INTERFACE ${SKV_LLVM_ROOT}/include)
target_link_libraries(skv_llvm_adt INTERFACE ${SKV_LLVM_ROOT}/lib/libLLVMSupport.a
  ${SKV_LLVM_ROOT}/lib/libLLVMDemangle.a Threads::Threads ZLIB::ZLIB tinfo ${CMAKE_DL_LIBS})

if(TARGET JsonCpp::JsonCpp)
  set(SKV_JSONCPP JsonCpp::JsonCpp)
else()
  set(SKV_JSONCPP jsoncpp_lib)
endif()

# What every library of the project may use.
add_library(skv_deps INTERFACE)
target_link_libraries(skv_deps INTERFACE
  Threads::Threads ${CMAKE_DL_LIBS} tl::expected skv_llvm_adt)
target_include_directories(skv_deps INTERFACE ${CMAKE_SOURCE_DIR})
