// system_flags: the flags of the supervisor loop.
#include "core/system_flags.h"

int first_start = 0;
int screen_off = 0;
int key_wakes_only = 0;
int measure_pause = 0;
int remote_mode = 0;
int shutdown_countdown = 0;
int power_button_request = 0;
int remote_quit_request = 0;
int remote_update_flag = 0;
int restart_request = 0;
int factory_reset_request = 0;
int remote_power_off_request = 0;
int power_off_pending = 0;
int alert_lnb_supply_off = 0;
int alert_sat_test_refused = 0;
int alert_echoes_on_sat = 0;
int alert_echoes_on_cable = 0;
