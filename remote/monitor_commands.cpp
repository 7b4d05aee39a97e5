// The command table of the remote-control protocol: one entry per command code with the exact data
// length of its request. Codes not listed have no handler and are answered with code +
// MONITOR_UNHANDLED_OFFSET.
#include <array>
#include <initializer_list>

#include "remote/cmd_config.h"
#include "remote/cmd_factory.h"
#include "remote/cmd_frontend.h"
#include "remote/cmd_records.h"
#include "remote/cmd_settings.h"
#include "remote/cmd_system.h"
#include "remote/monitor.h"
#include "remote/monitor_codes.h"

namespace {

constexpr std::array<monitor_cmd, 256> build_table(std::initializer_list<monitor_cmd> commands) {
    std::array<monitor_cmd, 256> table{};
    for (const monitor_cmd& command : commands) table[command.code & 0xFF] = command;
    return table;
}

}  // namespace

const std::array<monitor_cmd, 256> monitor_cmd_table = build_table({
    {CMD_SETFREQ, 4, cmd_setfreq},
    {CMD_SETAGC2, 1, cmd_setagc2},
    {CMD_SETFILTER, 1, cmd_setfilter},
    {CMD_SETGAINPATH, 1, cmd_setgainpath},
    {CMD_GETPWR, 0, cmd_getpwr},
    {CMD_GETADCSAT, 0, cmd_getadcsat},
    {CMD_GETESPECTRO, 4, cmd_getespectro},
    {CMD_QUIT, MONITOR_ANY_LENGTH, cmd_quit},
    {CMD_SETFI, 2, cmd_setfi},
    {CMD_SETGAINIF, 1, cmd_setgainif},
    {CMD_SETPREAMP, 1, cmd_ack},
    {CMD_SETPOSTAMP, 1, cmd_setpostamp},
    {CMD_SETCHANNEL, 1, cmd_setchannel},
    {CMD_SETPLAN, 1, cmd_setplan},
    {CMD_SETREMOTE, 1, cmd_setremote},
    {CMD_SETACCESSORY, 3, cmd_setaccessory},
    {CMD_INIT_FREESCALE, 0, cmd_init_freescale},
    {CMD_SETAGC1, 1, cmd_setagc1},
    {CMD_SETSERIAL, 17, cmd_setserial},
    {CMD_GETSERIAL, 1, cmd_getserial},
    {CMD_SETMAC, 6, cmd_setmac},
    {CMD_GETMAC, 0, cmd_getmac},
    {CMD_POWEROFF, 0, cmd_poweroff},
    {CMD_GETRFPWR, 0, cmd_getrfpwr},
    {CMD_GETVCAG, 0, cmd_getvcag},
    {CMD_LOADCUSTOMPLAN, 1, cmd_loadcustomplan},
    {CMD_SETADMODE, 1, cmd_set_config_field},
    {CMD_SETFRE, 4, cmd_setfre},
    {CMD_RESETSW, 0, cmd_resetsw},
    {CMD_GETCHANNEL, 0, cmd_getchannel},
    {CMD_SETDFE, 1, cmd_set_config_field},
    {CMD_SAVELOG, 0, cmd_savelog},
    {CMD_GETPOWERSTATUS, 0, cmd_getpowerstatus},
    {CMD_GETTEMP, 0, cmd_gettemp},
    {CMD_GETVERSION, MONITOR_ANY_LENGTH, cmd_getversion},  // no data or the kind byte
    {CMD_SETPROFILE, 1, cmd_setprofile},
    {CMD_SETSPAN, 1, cmd_set_config_field},
    {CMD_UPDATE, 0, cmd_update},
    {CMD_RESETCONFIG, 0, cmd_resetconfig},
    {CMD_DELETELOGS, 0, cmd_deletelogs},
    {CMD_NOOP_29, 1, cmd_ack},
    {CMD_NOOP_2A, 1, cmd_ack},
    {CMD_DELPLAN, 1, cmd_delplan},
    {CMD_INSTALLPROFILE, 1, cmd_installprofile},
    {CMD_SETZONE, 1, cmd_setzone},
    {CMD_GETZONE, 0, cmd_getzone},
    {CMD_SETTRACES, 2, cmd_settraces},
    {CMD_SETFACTORY, 1, cmd_setfactory},
    {CMD_SETBAND, 1, cmd_setband},
    {CMD_SETLNB, 1, cmd_setlnb},
    {CMD_GETLNB, 0, cmd_getlnb},
    {CMD_RELOADFILES, 1, cmd_reloadfiles},
    {CMD_SETTIME, 8, cmd_settime},
    {CMD_EXEC, MONITOR_ANY_LENGTH, cmd_exec},
    {CMD_GETPLOT, 0, cmd_getplot},
    {CMD_GETPROFILE, 0, cmd_getprofile},
    {CMD_CUSTOMPLAN, 1, cmd_customplan},
    {CMD_SETREFLEV, 1, cmd_set_config_field},
    {CMD_SETBW, 1, cmd_set_config_field},
    {CMD_SETSR, 2, cmd_set_config_field},
    {CMD_SETMODULATION, 1, cmd_set_config_field},
    {CMD_SETSTANDARD, 1, cmd_set_config_field},
    {CMD_SETMODE, 1, cmd_set_config_field},
    {CMD_SETAUTOOFF, 1, cmd_set_config_field},
    {CMD_SETUNITS, 1, cmd_set_config_field},
    {CMD_GETCONFIG, 0, cmd_getconfig},
    {CMD_SETCONFIG, MONITOR_ANY_LENGTH, cmd_setconfig},  // a record of any length above 0
    {CMD_ZERO_WORD_65, 0, cmd_zero_word},
    {CMD_NOOP_66, 2, cmd_ack},
    {CMD_ONE_BYTE_68, 0, cmd_one_byte},
    {CMD_GETUPDATEVERSION, 0, cmd_getupdateversion},
});
