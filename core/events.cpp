// events: the record of the housekeeping thread.
#include "core/events.h"

events_record_type events_record;
std::atomic<int> events_lnb_active{0};
std::atomic<int> events_battery_status{0};

void events_reset() {
    for (auto* f :
         {&events_record.led_toggle, &events_record.empty_battery, &events_record.wrong_supply_count,
          &events_record.wrong_supply, &events_record.low_battery, &events_record.lnb_short_circuit,
          &events_record.lnb_over_current, &events_record.external_voltage, &events_record.usb_storage,
          &events_record.vnc, &events_record.temperature})
        *f = 0;
    events_lnb_active = 0;
    events_battery_status = 0;
}
