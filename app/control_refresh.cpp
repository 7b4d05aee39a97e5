// control_refresh: the lists and labels that follow the stores and the band.
#include "app/control_refresh.h"

#include <cstdio>

#include "core/config.h"
#include "core/scr_record.h"
#include "frontend/scr_store.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "records/plan_store.h"

namespace {

// A plan setting outside its list becomes the last plan (the first for a negative one).
void keep_in_list(int32_t* plan, int count) {
    if (count <= 0) return;
    if (*plan >= count) *plan = count - 1;
    if (*plan < 0) *plan = 0;
}

// The SCR standard that a stored multiswitch's own command set allows: EN50494 offers only
// EN50494 (0); EN50607 offers EN50607 (0) and SKY UK (1), the third set being SKY UK. The built-in
// entry offers every standard and keeps the setting.
void follow_multiswitch_standard() {
    const scr_multiswitch* current = scr_current;
    if (!current || (scr_count > 0 && current == scr_list[0])) return;
    if (current->standard == SCR_STANDARD_EN50494)
        config.scr_standard = 0;
    else
        config.scr_standard = current->standard == SCR_STANDARD_EN50607 ? 0 : 1;
}

}  // namespace

void profile_list_refresh() {
    gui_other_label_set_language(gui_language_index());
}

void plan_list_refresh() {
    keep_in_list(&config.plan, plan_store.ter_count);
    keep_in_list(&config.sat_plan, plan_store.sat_count);
}

void scr_ub_relabel() {
    if (config.scr_on) {
        follow_multiswitch_standard();
        if (scr_current)
            printf("Cambio Freqs multiswich %s %d\n", scr_current->name, scr_current->band_count);
    }
    gui_object_mark_dirty(gui_context.focus);
}
