// insn_count_plugin: a TCG plugin for qemu-arm that counts the guest instructions each thread
// executes between a call of qv7_count_begin and the next call of qv7_count_end (the counting
// program's markers, found by their symbols), and writes one line per such window to the file of
// its argument out=FILE: "window SEQ THREAD INSTRUCTIONS DOUBLE VECTOR SEAM", in the order the
// windows end. DOUBLE counts the VFP double-precision instructions, VECTOR the NEON ones (by their
// disassembly: a quadword register, a structure load or store, or a doubleword operation on a
// vector type); SEAM those of INSTRUCTIONS that ran between the bench's markers qv7_seam_enter and
// qv7_seam_leave (the bench's stand-ins for the board's drivers). With the argument profile=N each window is
// followed by its N functions of most instructions ("function SEQ NAME INSTRUCTIONS", a block counted to the
// function it starts in).
//
//   qemu-arm -cpu cortex-a9 -plugin build/.../libinsn_count_plugin.so,out=counts.txt PROGRAM
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tests/counts/tcg_plugin_api.h"

extern "C" {
QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;
}

namespace {

constexpr unsigned kMaxThreads = 1024;  // vCPU indices: one per guest thread in user mode

struct tally {
    uint64_t instructions = 0, doubles = 0, vectors = 0;
};

// Each thread's running tally, written only by its own thread (the per-block callbacks of a vCPU
// run on it), and where its open window started.
struct thread_counts {
    tally executed;
    tally window_start;
    bool open = false;
    int seam_depth = 0;
    uint64_t seam_from = 0, seam = 0;                       // the window's instructions in the seam
    std::unordered_map<const char*, uint64_t> by_function;  // the open window's, when profiling
};
thread_counts g_threads[kMaxThreads];

std::mutex g_out_mutex;  // the output file and the window sequence
FILE* g_out = nullptr;
unsigned g_sequence = 0;
std::atomic<bool> g_overflow{false};
size_t g_profile = 0;  // functions listed per window

// What one translated block adds when it runs (kept for the emulator's lifetime: a block may be
// executed until the program ends).
struct block_cost {
    tally cost;
    const char* function;  // the emulator's symbol name, kept for its lifetime (or null)
};

bool is_vector(const std::string& text) {
    static const std::regex vector_op(R"(^v(ld|st)[1-4]\.|\bq[0-9]+\b)");
    static const std::regex double_reg(R"(\bd[0-9]+\b)");
    static const std::regex scalar_vfp(R"(^v(ldr|str|mov|push|pop|ldm|stm|mrs|msr)\b)");
    if (std::regex_search(text, vector_op)) return true;
    return std::regex_search(text, double_reg) && !std::regex_search(text, scalar_vfp) &&
           text.find(".f64") == std::string::npos;
}

void classify(const qemu_plugin_insn* insn, tally& t) {
    ++t.instructions;
    char* text = qemu_plugin_insn_disas(insn);
    if (!text) return;
    const std::string s = text;
    free(text);
    if (s.empty() || s[0] != 'v') return;
    if (s.find(".f64") != std::string::npos)
        ++t.doubles;
    else if (is_vector(s))
        ++t.vectors;
}

void on_block(unsigned vcpu, void* data) {
    if (vcpu >= kMaxThreads) {
        g_overflow = true;
        return;
    }
    const tally& c = static_cast<const block_cost*>(data)->cost;
    thread_counts& t = g_threads[vcpu];
    tally& e = t.executed;
    if (g_profile && t.open) t.by_function[static_cast<const block_cost*>(data)->function] += c.instructions;
    e.instructions += c.instructions;
    e.doubles += c.doubles;
    e.vectors += c.vectors;
}

void on_begin(unsigned vcpu, void*) {
    if (vcpu >= kMaxThreads) return;
    g_threads[vcpu].window_start = g_threads[vcpu].executed;
    g_threads[vcpu].open = true;
    g_threads[vcpu].seam = 0;
}

void on_seam_enter(unsigned vcpu, void*) {
    if (vcpu >= kMaxThreads) return;
    thread_counts& t = g_threads[vcpu];
    if (t.seam_depth++ == 0) t.seam_from = t.executed.instructions;
}

void on_seam_leave(unsigned vcpu, void*) {
    if (vcpu >= kMaxThreads) return;
    thread_counts& t = g_threads[vcpu];
    if (t.seam_depth > 0 && --t.seam_depth == 0 && t.open) t.seam += t.executed.instructions - t.seam_from;
}

void on_end(unsigned vcpu, void*) {
    if (vcpu >= kMaxThreads || !g_threads[vcpu].open) return;
    thread_counts& t = g_threads[vcpu];
    t.open = false;
    const std::lock_guard hold(g_out_mutex);
    fprintf(g_out, "window %u %u %llu %llu %llu %llu\n", g_sequence++, vcpu,
            static_cast<unsigned long long>(t.executed.instructions - t.window_start.instructions),
            static_cast<unsigned long long>(t.executed.doubles - t.window_start.doubles),
            static_cast<unsigned long long>(t.executed.vectors - t.window_start.vectors),
            static_cast<unsigned long long>(t.seam));
    if (g_profile) {
        std::vector<std::pair<const char*, uint64_t>> top(t.by_function.begin(), t.by_function.end());
        std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (size_t i = 0; i < top.size() && i < g_profile; ++i)
            fprintf(g_out, "function %u %s %llu\n", g_sequence - 1, top[i].first ? top[i].first : "?",
                    static_cast<unsigned long long>(top[i].second));
        t.by_function.clear();
    }
    fflush(g_out);
}

void on_translate(qemu_plugin_id_t, qemu_plugin_tb* tb) {
    const size_t n = qemu_plugin_tb_n_insns(tb);
    if (n == 0) return;
    auto* cost = new block_cost;
    for (size_t i = 0; i < n; ++i) classify(qemu_plugin_tb_get_insn(tb, i), cost->cost);
    qemu_plugin_insn* first = qemu_plugin_tb_get_insn(tb, 0);
    const char* symbol = qemu_plugin_insn_symbol(first);
    cost->function = symbol;
    qemu_plugin_register_vcpu_tb_exec_cb(tb, on_block, QEMU_PLUGIN_CB_NO_REGS, cost);
    // A marker is called, so a block starts at its entry.
    if (symbol) {
        if (strcmp(symbol, "qv7_count_begin") == 0)
            qemu_plugin_register_vcpu_insn_exec_cb(first, on_begin, QEMU_PLUGIN_CB_NO_REGS, nullptr);
        else if (strcmp(symbol, "qv7_count_end") == 0)
            qemu_plugin_register_vcpu_insn_exec_cb(first, on_end, QEMU_PLUGIN_CB_NO_REGS, nullptr);
        else if (strcmp(symbol, "qv7_seam_enter") == 0)
            qemu_plugin_register_vcpu_insn_exec_cb(first, on_seam_enter, QEMU_PLUGIN_CB_NO_REGS, nullptr);
        else if (strcmp(symbol, "qv7_seam_leave") == 0)
            qemu_plugin_register_vcpu_insn_exec_cb(first, on_seam_leave, QEMU_PLUGIN_CB_NO_REGS, nullptr);
    }
}

void on_exit(qemu_plugin_id_t, void*) {
    const std::lock_guard hold(g_out_mutex);
    if (g_overflow) fprintf(g_out, "error more than %u threads\n", kMaxThreads);
    fclose(g_out);
    g_out = nullptr;
}

}  // namespace

extern "C" QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t*, int argc,
                                                      char** argv) {
    const char* path = nullptr;
    for (int i = 0; i < argc; ++i)
        if (strncmp(argv[i], "out=", 4) == 0)
            path = argv[i] + 4;
        else if (strncmp(argv[i], "profile=", 8) == 0)
            g_profile = static_cast<size_t>(strtoul(argv[i] + 8, nullptr, 10));
    if (!path) {
        qemu_plugin_outs("insn_count_plugin: give out=FILE\n");
        return -1;
    }
    g_out = fopen(path, "w");
    if (!g_out) {
        qemu_plugin_outs("insn_count_plugin: cannot write the out file\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_atexit_cb(id, on_exit, nullptr);
    return 0;
}
