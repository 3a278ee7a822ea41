# The Debian package (scripts/package runs CPack with it). Library dependencies come
# from dpkg-shlibdeps; the rest are what the program loads or needs at run time
# without linking it: Qt's SQLite driver, the JPEG image plugin (shipped in
# libqt6gui6), the certificates libcurl verifies the services' TLS with, and
# libsecret, which QtKeychain loads to reach the desktop's Secret Service.
set(CPACK_PACKAGE_NAME zorblax-me)
set(CPACK_PACKAGE_VENDOR "Zorblax Me")
set(CPACK_PACKAGE_CONTACT "Zorblax Me developers <dev@zorblax.me>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turn short text prompts into images")
set(CPACK_PACKAGE_DESCRIPTION
  "Zorblax Me turns short text prompts into images through public image services
(Pollinations, OpenAI, Stable Diffusion on Hugging Face); Google Gemini writes or
improves the prompts.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6gui6, libqt6sql6-sqlite, ca-certificates, libsecret-1-0")

include(CPack)
