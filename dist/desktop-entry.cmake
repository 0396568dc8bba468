# Installs the desktop entry. Runs at install time, when CMAKE_INSTALL_PREFIX is the
# prefix really installed to (`cmake --install --prefix` overrides the configured one).
# Exec names the starter by its absolute path: ~/.local/bin is not on PATH until the
# next login, and never for root. DESTDIR is no part of that path.
# In: QV_DESKTOP_IN, QV_DESKTOP_DIR (a scratch folder), QV_BINDIR, QV_DATADIR.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
foreach(dir BINDIR DATADIR)
    if(IS_ABSOLUTE "${QV_${dir}}")
        set(${dir} "${QV_${dir}}")
    else()
        set(${dir} "${prefix}/${QV_${dir}}")
    endif()
endforeach()
set(starter "${BINDIR}/quorvex-assessment")

# Exec's own quoting: a path with anything but plain characters goes in double
# quotes with " ` $ \ escaped; the entry's string escaping then doubles every
# backslash, and % is doubled so that it is no field code.
set(QV_STARTER "${starter}")
if(starter MATCHES "[^A-Za-z0-9/._+,=@~-]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" QV_STARTER "${starter}")
    set(QV_STARTER "\"${QV_STARTER}\"")
    string(REPLACE "\\" "\\\\" QV_STARTER "${QV_STARTER}")
endif()
string(REPLACE "%" "%%" QV_STARTER "${QV_STARTER}")

# One scratch file per starter path, so that installs to different prefixes that
# run at the same time do not write each other's entry.
string(MD5 key "${starter}")
configure_file("${QV_DESKTOP_IN}" "${QV_DESKTOP_DIR}/${key}/quorvex.desktop" @ONLY)
file(INSTALL DESTINATION "${DATADIR}/applications" TYPE FILE
     FILES "${QV_DESKTOP_DIR}/${key}/quorvex.desktop")
