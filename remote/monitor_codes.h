// monitor_codes: the command codes of the remote-control protocol and the reply codes derived from
// them, as the meter's monitor and the meterlink client both use them.
#pragma once

#include <cstdint>

// The remote modes that CMD_SETREMOTE sets (its byte, kept in the remote_mode flag): off, a screen by
// its launcher item + 1, or the home screen.
enum remote_mode_code : uint8_t {
    REMOTE_OFF = 0,
    REMOTE_CHANNEL_INFO = 1,
    REMOTE_SPECTRUM = 2,
    REMOTE_MPEG = 3,
    REMOTE_SYSTEM_SCAN = 4,
    REMOTE_SATELLITE_TEST = 5,
    REMOTE_LEARNING_PLAN = 6,
    REMOTE_CONSTELLATION = 7,
    REMOTE_ECHOES = 8,
    REMOTE_VIDEO_CAMERA = 9,
    REMOTE_SETUP = 10,
    REMOTE_HOME = 255,
};

enum monitor_code : uint8_t {
    CMD_SETFREQ = 0x01,
    CMD_SETAGC2 = 0x02,
    CMD_SETFILTER = 0x03,
    CMD_SETGAINPATH = 0x04,
    CMD_GETPWR = 0x05,
    CMD_GETADCSAT = 0x06,
    CMD_GETESPECTRO = 0x07,
    CMD_QUIT = 0x08,
    CMD_SETFI = 0x09,
    CMD_SETGAINIF = 0x0a,
    CMD_SETPREAMP = 0x0b,
    CMD_SETPOSTAMP = 0x0c,
    CMD_SETCHANNEL = 0x0d,
    CMD_SETPLAN = 0x0e,
    CMD_SETREMOTE = 0x0f,
    CMD_SETACCESSORY = 0x10,
    CMD_INIT_FREESCALE = 0x11,
    CMD_SETAGC1 = 0x12,
    CMD_SETSERIAL = 0x13,
    CMD_GETSERIAL = 0x14,
    CMD_SETMAC = 0x15,
    CMD_GETMAC = 0x16,
    CMD_POWEROFF = 0x17,
    CMD_GETRFPWR = 0x18,
    CMD_GETVCAG = 0x19,
    CMD_LOADCUSTOMPLAN = 0x1a,
    CMD_SETADMODE = 0x1b,
    CMD_SETFRE = 0x1c,
    CMD_RESETSW = 0x1d,
    CMD_GETCHANNEL = 0x1e,
    CMD_SETDFE = 0x1f,
    CMD_SAVELOG = 0x20,
    CMD_GETPOWERSTATUS = 0x21,
    CMD_GETTEMP = 0x22,
    CMD_GETVERSION = 0x23,
    CMD_SETPROFILE = 0x24,
    CMD_SETSPAN = 0x25,
    CMD_UPDATE = 0x26,
    CMD_RESETCONFIG = 0x27,
    CMD_DELETELOGS = 0x28,
    CMD_NOOP_29 = 0x29,  // a byte of data, no effect
    CMD_NOOP_2A = 0x2a,  // a byte of data, no effect
    CMD_DELPLAN = 0x2b,
    CMD_INSTALLPROFILE = 0x2c,
    CMD_SETZONE = 0x2d,
    CMD_GETZONE = 0x2e,
    CMD_SETTRACES = 0x2f,
    CMD_SETFACTORY = 0x33,
    CMD_SETBAND = 0x34,
    CMD_SETLNB = 0x35,
    CMD_GETLNB = 0x36,
    CMD_RELOADFILES = 0x37,
    CMD_SETTIME = 0x50,
    CMD_EXEC = 0x51,
    CMD_GETPLOT = 0x52,
    CMD_GETPROFILE = 0x53,
    CMD_CUSTOMPLAN = 0x54,
    CMD_SETREFLEV = 0x55,
    CMD_SETBW = 0x56,
    CMD_SETSR = 0x57,
    CMD_SETMODULATION = 0x58,
    CMD_SETSTANDARD = 0x59,
    CMD_SETMODE = 0x60,
    CMD_SETAUTOOFF = 0x61,
    CMD_SETUNITS = 0x62,
    CMD_GETCONFIG = 0x63,
    CMD_SETCONFIG = 0x64,
    CMD_ZERO_WORD_65 = 0x65,  // answers the 16-bit value 0
    CMD_NOOP_66 = 0x66,       // 16 bits of data, no effect
    CMD_ONE_BYTE_68 = 0x68,   // answers the value 1
    CMD_GETUPDATEVERSION = 0x69,
};

// The reply to a request carries the request's code plus this; a code without a handler is answered
// with the code plus MONITOR_UNHANDLED_OFFSET and no data.
constexpr uint8_t MONITOR_REPLY_OFFSET = 0x30;
constexpr uint8_t MONITOR_UNHANDLED_OFFSET = 0x31;
