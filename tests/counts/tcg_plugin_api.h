/* tcg_plugin_api: the part of QEMU's TCG plugin interface (plugin API version 1, QEMU 7.2) that the
 * instruction counter calls, declared from QEMU's documentation of that interface. Debian 12 ships
 * qemu-user with plugin support but no header for it: a plugin declares the calls it makes, which
 * qemu-arm resolves when it loads the plugin. */
#ifndef QV7_TCG_PLUGIN_API_H
#define QV7_TCG_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEMU_PLUGIN_EXPORT __attribute__((visibility("default")))

/* The interface version this plugin is written against; QEMU refuses a plugin outside its range. */
#define QEMU_PLUGIN_VERSION 1

typedef uint64_t qemu_plugin_id_t;
/* Facts about the emulator, passed at install; the counter reads none of them. */
typedef struct qemu_info_t qemu_info_t;

struct qemu_plugin_tb;
struct qemu_plugin_insn;

enum qemu_plugin_cb_flags {
    QEMU_PLUGIN_CB_NO_REGS, /* the callback reads no guest register */
    QEMU_PLUGIN_CB_R_REGS,
    QEMU_PLUGIN_CB_RW_REGS,
};

typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void* userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);

/* Called once when the plugin is loaded, with its arguments ("name=value"); 0 on success. */
QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                                           char** argv);

/* A callback at every translation of a block of guest code. */
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
/* A callback at every execution of a translated block (from its translation callback). */
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void* userdata);
/* A callback at every execution of one instruction of a block (from its translation callback). */
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn* insn, qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags, void* userdata);
/* A callback when the emulated program ends. */
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);

/* The guest instructions of a block, and one of them. */
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t idx);
/* The guest address of an instruction. */
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn* insn);
/* The name of the function an instruction lies in (from the program's symbol table), or NULL. */
const char* qemu_plugin_insn_symbol(const struct qemu_plugin_insn* insn);
/* The instruction's disassembly, allocated (freed by the caller). */
char* qemu_plugin_insn_disas(const struct qemu_plugin_insn* insn);

/* Writes a text to the emulator's log. */
void qemu_plugin_outs(const char* string);

#ifdef __cplusplus
}
#endif

#endif
