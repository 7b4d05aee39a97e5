// plan_record: the channel arrays of loaded plans.
#include "core/plan_record.h"

#include "core/channel.h"

channel_record* plan_channels_new(size_t count) {
    return new channel_record[count]();
}

void plan_channels_free(channel_record* channels) {
    delete[] channels;
}
