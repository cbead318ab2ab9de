# The product facts, once: the title, the program's name and the USB ids of
# the mouse. The core's header core/base/product.h and the udev rule are
# generated from them (and from the rule's template), so the program, the
# simulator and the installed rule can never disagree.
set(QK5_PRODUCT_TITLE "QK5 GAMING MOUSE")
set(QK5_APPLICATION_NAME qk5mouse)
# Four lower-case hex digits each, as udev compares ATTRS{idVendor}.
set(QK5_VENDOR_ID 18f8)
set(QK5_PRODUCT_ID 1486)
set(QK5_UDEV_RULE_FILE 70-qk5mouse.rules)
set(QK5_UDEV_RULE_TEMPLATE ${CMAKE_SOURCE_DIR}/packaging/${QK5_UDEV_RULE_FILE}.in)

# The rule's lines without its comments, filled in, for the messages that tell
# the user which line to install.
file(STRINGS ${QK5_UDEV_RULE_TEMPLATE} rule_lines REGEX "^[^#]")
string(JOIN "\n" QK5_UDEV_RULE ${rule_lines})
string(CONFIGURE "${QK5_UDEV_RULE}" QK5_UDEV_RULE @ONLY)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                           ${QK5_UDEV_RULE_TEMPLATE})

# The release: its date (manuals, AppStream metainfo, the Debian changelog's
# newest entry carries the same) and where the project lives.
set(QK5_RELEASE_DATE 2026-12-17)
set(QK5_HOMEPAGE https://github.com/qk5mouse/qk5mouse)
set(QK5_HOMEPAGE_RAW https://raw.githubusercontent.com/qk5mouse/qk5mouse/main)
