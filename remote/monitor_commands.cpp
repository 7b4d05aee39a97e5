// The command table of the remote-control protocol: one entry per command code with the exact data
// length of its request. Codes not listed have no handler and are answered with code + 0x31.
#include <array>
#include <initializer_list>

#include "remote/cmd_config.h"
#include "remote/cmd_factory.h"
#include "remote/cmd_frontend.h"
#include "remote/cmd_records.h"
#include "remote/cmd_system.h"
#include "remote/monitor.h"

namespace {

constexpr std::array<monitor_cmd, 256> build_table(std::initializer_list<monitor_cmd> commands) {
    std::array<monitor_cmd, 256> table{};
    for (const monitor_cmd& command : commands) table[command.code & 0xFF] = command;
    return table;
}

}  // namespace

const std::array<monitor_cmd, 256> monitor_cmd_table = build_table({
    {0x01, 4, cmd_setfreq},                      // CMD_SETFREQ
    {0x02, 1, cmd_setagc2},                      // CMD_SETAGC2
    {0x03, 1, cmd_setfilter},                    // CMD_SETFILTER
    {0x04, 1, cmd_setgainpath},                  // CMD_SETGAINPATH
    {0x05, 0, cmd_getpwr},                       // CMD_GETPWR
    {0x06, 0, cmd_getadcsat},                    // CMD_GETADCSAT
    {0x07, 4, cmd_getespectro},                  // CMD_GETESPECTRO
    {0x08, MONITOR_ANY_LENGTH, cmd_quit},        // CMD_QUIT
    {0x09, 2, cmd_setfi},                        // CMD_SETFI
    {0x0a, 1, cmd_setgainif},                    // CMD_SETGAINIF
    {0x0b, 1, cmd_ack},                          // CMD_SETPREAMP
    {0x0c, 1, cmd_setpostamp},                   // CMD_SETPOSTAMP
    {0x0d, 1, cmd_setchannel},                   // CMD_SETCHANNEL
    {0x0e, 1, cmd_setplan},                      // CMD_SETPLAN
    {0x0f, 1, cmd_setremote},                    // CMD_SETREMOTE
    {0x10, 3, cmd_setaccessory},                 // CMD_SETACCESSORY
    {0x11, 0, cmd_init_freescale},               // CMD_INIT_FREESCALE
    {0x12, 1, cmd_setagc1},                      // CMD_SETAGC1
    {0x13, 17, cmd_setserial},                   // CMD_SETSERIAL
    {0x14, 1, cmd_getserial},                    // CMD_GETSERIAL
    {0x15, 6, cmd_setmac},                       // CMD_SETMAC
    {0x16, 0, cmd_getmac},                       // CMD_GETMAC
    {0x17, 0, cmd_poweroff},                     // CMD_POWEROFF
    {0x18, 0, cmd_getrfpwr},                     // CMD_GETRFPWR
    {0x19, 0, cmd_getvcag},                      // CMD_GETVCAG
    {0x1a, 1, cmd_loadcustomplan},               // CMD_LOADCUSTOMPLAN
    {0x1b, 1, cmd_set_config_field},             // CMD_SETADMODE
    {0x1d, 0, cmd_resetsw},                      // CMD_RESETSW
    {0x1e, 0, cmd_getchannel},                   // CMD_GETCHANNEL
    {0x1f, 1, cmd_set_config_field},             // CMD_SETDFE
    {0x21, 0, cmd_getpowerstatus},               // CMD_GETPOWERSTATUS
    {0x22, 0, cmd_gettemp},                      // CMD_GETTEMP
    {0x23, MONITOR_ANY_LENGTH, cmd_getversion},  // CMD_GETVERSION: no data or the kind byte
    {0x24, 1, cmd_setprofile},                   // CMD_SETPROFILE
    {0x25, 1, cmd_set_config_field},             // CMD_SETSPAN
    {0x27, 0, cmd_resetconfig},                  // CMD_RESETCONFIG
    {0x29, 1, cmd_ack},
    {0x2a, 1, cmd_ack},
    {0x2b, 1, cmd_delplan},                     // CMD_DELPLAN
    {0x2c, 1, cmd_installprofile},              // CMD_INSTALLPROFILE
    {0x2d, 1, cmd_setzone},                     // CMD_SETZONE
    {0x2e, 0, cmd_getzone},                     // CMD_GETZONE
    {0x2f, 2, cmd_settraces},                   // CMD_SETTRACES
    {0x33, 1, cmd_setfactory},                  // CMD_SETFACTORY
    {0x50, 8, cmd_settime},                     // CMD_SETTIME
    {0x51, MONITOR_ANY_LENGTH, cmd_exec},       // CMD_EXEC
    {0x52, 0, cmd_getplot},                     // CMD_GETPLOT
    {0x53, 0, cmd_getprofile},                  // CMD_GETPROFILE
    {0x54, 1, cmd_customplan},                  // CMD_CUSTOMPLAN
    {0x55, 1, cmd_set_config_field},            // CMD_SETREFLEV
    {0x56, 1, cmd_set_config_field},            // CMD_SETBW
    {0x57, 2, cmd_set_config_field},            // CMD_SETSR
    {0x58, 1, cmd_set_config_field},            // CMD_SETMODULATION
    {0x59, 1, cmd_set_config_field},            // CMD_SETSTANDARD
    {0x60, 1, cmd_set_config_field},            // CMD_SETMODE
    {0x61, 1, cmd_set_config_field},            // CMD_SETAUTOOFF
    {0x62, 1, cmd_set_config_field},            // CMD_SETUNITS
    {0x63, 0, cmd_getconfig},                   // CMD_GETCONFIG
    {0x64, MONITOR_ANY_LENGTH, cmd_setconfig},  // CMD_SETCONFIG: a record of any length above 0
    {0x65, 0, cmd_zero_word},
    {0x66, 2, cmd_ack},
    {0x68, 0, cmd_one_byte},
    {0x69, 0, cmd_getupdateversion},  // CMD_GETUPDATEVERSION
});
