// The service list of a transport-stream file as the MPEG thread builds it, for the benchmarks: the
// file read in blocks and fed to the table collection until the tables are complete (a stream
// without a NIT is read to its end), then the service table.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "player/mpeg.h"
#include "player/ts.h"

// Packets per read: a whole number of packets of about the size of a pipe's or cat's reads.
inline constexpr int kServiceListReadPackets = 1024;

// Reads the file to its end (or until the tables are complete when collect is set): the bytes read.
inline long ts_file_pass(const std::string& path, mpeg_analyser* analyser) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a cold file is read ahead further
    constexpr size_t kBlock = static_cast<size_t>(kServiceListReadPackets) * TS_PACKET_SIZE;
    struct page_delete {
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{4096}); }
    };
    std::unique_ptr<uint8_t[], page_delete> buffer(new (std::align_val_t{4096}) uint8_t[kBlock]);
    long total = 0;
    for (ssize_t n; (n = read(fd, buffer.get(), kBlock)) > 0;) {
        total += n;
        if (analyser && !analyser->psi_complete)
            mpeg_process_ts(analyser, buffer.get(), static_cast<int>(n));
        else if (analyser)
            break;
    }
    close(fd);
    if (analyser) mpeg_service_table_refresh(analyser);
    return total;
}

// Prints the service list: "program name video-pid audio-count" a line.
inline void ts_print_services(const mpeg_analyser& analyser) {
    for (const mpeg_service& s : analyser.services)
        printf("%d %s video=%d audios=%d\n", s.service_id, s.name, s.video ? s.video->pid : -1,
               static_cast<int>(s.audios.size()));
}
