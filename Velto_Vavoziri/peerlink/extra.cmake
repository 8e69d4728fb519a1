# MATCHES in conditions uses PCRE2 directly: it lets us bound the work of a match.
pkg_check_modules(VV_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(vavoziri_core PUBLIC PkgConfig::VV_PCRE2)
