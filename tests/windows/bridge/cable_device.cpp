/*
 * Makes SetupAPI list a cable interface by writing its registry keys, then turns the listed device
 * path into a way to reach named pipes. register_cable_interface writes the keys and returns the
 * path as SetupAPI reports it; link_device_path_to_pipes needs that path, so it runs second. Both
 * signal failure by their return value, an empty string or INVALID_HANDLE_VALUE, and set `error`
 * only then.
 */
#include "cable_device.h"

#include <setupapi.h>

#include <cstdio>
#include <vector>

namespace bridge {

namespace {

// {28B0D529-C559-4697-BC5E-7E18A0DC629B}
const GUID CABLE_IFACE_GUID = {0x28B0D529, 0xC559, 0x4697, {0xBC, 0x5E, 0x7E, 0x18, 0xA0, 0xDC, 0x62, 0x9B}};
// Must spell the same GUID as CABLE_IFACE_GUID: the keys are written with this text, but the
// enumeration searches by the binary form.
const char* const GUID_TEXT = "{28B0D529-C559-4697-BC5E-7E18A0DC629B}";
const char* const DEVICE_ID = "TETHRA_CABLE";
// The class of USB devices; SetupAPI wants a class for the instance, any will do.
const char* const USB_CLASS_GUID_TEXT = "{36FC9E60-C465-11CF-8056-444553540000}";

// Creates the key with any missing parents, or opens an existing one, so a repeated run just
// overwrites its values. Registry calls return their error code directly, hence `r` and not
// GetLastError.
bool set_value(const std::string& key, const char* name, DWORD type, const void* data, DWORD size, std::string& error) {
  HKEY handle;
  LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
  if (r == ERROR_SUCCESS) {
    r = RegSetValueExA(handle, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(handle);
  }
  if (r != ERROR_SUCCESS) error = "cannot write HKLM\\" + key + " (" + std::to_string(r) + ")";
  return r == ERROR_SUCCESS;
}

bool set_text(const std::string& key, const char* name, const std::string& text, std::string& error) {
  // The size of a REG_SZ value counts the terminating null, hence the + 1.
  return set_value(key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1), error);
}

std::string first_interface_path(std::string& error) {
  HDEVINFO list = SetupDiGetClassDevsA(&CABLE_IFACE_GUID, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) {
    error = "SetupDiGetClassDevsA failed (" + std::to_string(GetLastError()) + ")";
    return "";
  }
  std::string path;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  DWORD needed = 0;
  if (SetupDiEnumDeviceInterfaces(list, nullptr, &CABLE_IFACE_GUID, 0, &data)) {
    // Called without a buffer, this fails by design and only fills in `needed`.
    SetupDiGetDeviceInterfaceDetailA(list, &data, nullptr, 0, &needed, nullptr);
    std::vector<char> record(needed + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(record.data());
    // The size of the fixed structure, not of the whole buffer; SetupAPI rejects any other value.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(list, &data, detail, static_cast<DWORD>(record.size()), nullptr, nullptr))
      path = detail->DevicePath;
  }
  if (path.empty()) error = "SetupAPI does not list the interface that was just registered";
  SetupDiDestroyDeviceInfoList(list);
  return path;
}

struct UnicodeString {
  USHORT length;
  USHORT maximum_length;
  PWSTR buffer;
};

struct ObjectAttributes {
  ULONG length;
  HANDLE root_directory;
  UnicodeString* object_name;
  ULONG attributes;
  PVOID security_descriptor;
  PVOID security_quality_of_service;
};

constexpr ULONG OBJ_CASE_INSENSITIVE_NAME = 0x40;
constexpr ACCESS_MASK SYMBOLIC_LINK_ALL = 0xF0001;

using CreateSymbolicLink = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, ObjectAttributes*, UnicodeString*);

// Lengths are in bytes without a terminator: the 17 characters of \Device\NamedPipe give 34. The
// result points into `text`, which must outlive it unchanged.
UnicodeString counted(std::wstring& text) {
  return {static_cast<USHORT>(text.size() * sizeof(wchar_t)), static_cast<USHORT>(text.size() * sizeof(wchar_t)),
          text.data()};
}

}  // namespace

std::string register_cable_interface(std::string& error) {
  const std::string instance = std::string("ROOT\\") + DEVICE_ID + "\\0000";
  // The instance path with each backslash turned into #, between ##?# and the GUID:
  // ROOT\TETHRA_CABLE\0000 becomes ##?#ROOT#TETHRA_CABLE#0000#{...}.
  const std::string interface_key = std::string("System\\CurrentControlSet\\Control\\DeviceClasses\\") + GUID_TEXT +
                                    "\\##?#ROOT#" + DEVICE_ID + "#0000#" + GUID_TEXT;
  const DWORD linked = 1;
  if (!set_text("System\\CurrentControlSet\\Enum\\" + instance, "ClassGUID", USB_CLASS_GUID_TEXT, error) ||
      !set_text(interface_key, "DeviceInstance", instance, error) ||
      !set_value(interface_key + "\\#\\Control", "Linked", REG_DWORD, &linked, sizeof linked, error)) {
    return "";
  }
  return first_interface_path(error);
}

// The link is not a permanent object: it disappears when its last handle closes, so the caller
// keeps the returned handle open while clients need the path.
HANDLE link_device_path_to_pipes(const std::string& device_path, std::string& error) {
  // "\\?\root#..." in the Win32 name space is "\??\root#..." in the object manager's.
  if (device_path.rfind("\\\\?\\", 0) != 0) {
    error = "unexpected device path " + device_path;
    return INVALID_HANDLE_VALUE;
  }
  auto create = reinterpret_cast<CreateSymbolicLink>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtCreateSymbolicLinkObject")));
  if (create == nullptr) {
    error = "ntdll has no NtCreateSymbolicLinkObject";
    return INVALID_HANDLE_VALUE;
  }
  // Replaces the four-character prefix, after which opening the device path plus \name resolves to
  // \Device\NamedPipe\name.
  std::wstring name = L"\\??\\" + std::wstring(device_path.begin() + 4, device_path.end());
  std::wstring target = L"\\Device\\NamedPipe";
  UnicodeString name_string = counted(name);
  UnicodeString target_string = counted(target);
  ObjectAttributes attributes{sizeof attributes, nullptr, &name_string, OBJ_CASE_INSENSITIVE_NAME, nullptr, nullptr};
  HANDLE link = INVALID_HANDLE_VALUE;
  const LONG status = create(&link, SYMBOLIC_LINK_ALL, &attributes, &target_string);
  if (status != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    error =
        std::string("cannot link the device path to the pipes (status ") + code + "; another bridge in this prefix?)";
    return INVALID_HANDLE_VALUE;
  }
  return link;
}

}  // namespace bridge
