# Run by CPack once the packages' files are staged: the default settings file into the zuk
# package as /etc/zuk/zuk.conf, a conffile (packaging/debian/conffiles), 0644 and root's as every
# file of the package. `make install` leaves /etc alone: a group's own settings are never replaced.
# file(COPY), not file(INSTALL): the DESTDIR CPack left set from the last package's install must
# not be put before the path.
file(COPY "${CPACK_ZUK_SETTINGS_FILE}" DESTINATION "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/zuk/etc/zuk"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
