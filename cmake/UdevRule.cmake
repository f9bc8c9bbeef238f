# Writes the udev rule that gives the user at the desktop access to the mouse's hidraw nodes,
# from the device catalogue the program itself reads (tools/catalog/Ndevice.json):
#   - by vendor and product id, every catalogue device on USB (cable mouse, receiver);
#   - on the Bluetooth bus (0005), the HID device whose name is one of the names of catalogue
#     record 0, which is how the Bluetooth LE bridge finds the mouse.
# Usage: cmake -DCATALOG=<Ndevice.json> -DOUT=<rules file> -P UdevRule.cmake
if(NOT CATALOG OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DCATALOG=<Ndevice.json> -DOUT=<rules file> -P UdevRule.cmake")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CatalogIds.cmake)
plenk_catalog_usb_ids(${CATALOG} ids)
file(READ ${CATALOG} catalog)

# A value taken into the rule must not change what the rule matches: no quotes, escapes, glob or
# alternative characters, no line breaks.
function(checked_value what value)
  if(value STREQUAL "" OR value MATCHES "[\"\\\\*?|\\[\r\n]")
    message(FATAL_ERROR "${CATALOG}: ${what} \"${value}\" cannot stand in a udev rule")
  endif()
endfunction()

set(usb "")
foreach(id IN LISTS ids)
  string(REPLACE ":" ";" id "${id}")
  list(GET id 0 vid)
  list(GET id 1 pid)
  string(APPEND usb "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"${vid}\", ATTRS{idProduct}==\"${pid}\", TAG+=\"uaccess\"\n")
endforeach()

string(JSON names GET "${catalog}" NDevice 0 DevName)
string(REPLACE "," ";" names "${names}")
set(ble "")
foreach(name IN LISTS names)
  checked_value("device name" "${name}")
  string(APPEND ble "SUBSYSTEM==\"hidraw\", KERNELS==\"0005:*\", ENV{HID_NAME}==\"${name}\", TAG+=\"uaccess\"\n")
endforeach()

file(WRITE ${OUT}.tmp
"# Gives the user at the desktop access to the hidraw nodes of the mouse, the way the HID driver
# does elsewhere. Tagged before 73-seat-late.rules applies \"uaccess\". Written from the device
# catalogue; do not edit.

# Cable mouse and 2.4 GHz receiver, by vendor and product id.
${usb}
# Bluetooth LE: the HID device on the Bluetooth bus (0005) carrying the mouse's name.
SUBSYSTEM==\"hidraw\", KERNELS==\"0005:*\", IMPORT{parent}=\"HID_NAME\"
${ble}")
file(RENAME ${OUT}.tmp ${OUT})
