// ftp_client: a minimal FTP control-connection client on a connected TCP socket (tcp_connect of
// monitor_link): answers, login, passive mode, retrieve and store commands, name resolution.
//
// Commands end in CR LF as RFC 959 asks. The login first asks the server for TLS (AUTH TLS, RFC
// 4217) and sends the user and password only inside it, the peer's certificate verified against the
// system's certificates and those of /etc/QV7/network_ca.pem; then it asks for the data connections
// inside TLS too (PBSZ 0, PROT P), which ftp_data_secure gives them, checked as the control
// connection is. A socket is used by one thread at a time; different sockets by any threads.
#pragma once

#include <sys/types.h>

#include <cstddef>

// The largest piece of an answer read at a time.
constexpr int FTP_ANSWER_READ = 512;
// How long a whole answer, with all its lines, may keep us waiting.
constexpr int FTP_ANSWER_TIMEOUT_MS = 10000;
// The most bytes a whole answer may hold.
constexpr size_t FTP_ANSWER_MAX = 64 * 1024;

// Reads an answer up to its last line (the one whose fourth character is a blank): its three-digit
// code after "Server sent %d\n" ("Found new line" for each line before it); -1 (perror
// "ftp_parse_answer") when the read fails, the connection ends, or the answer does not end within
// FTP_ANSWER_TIMEOUT_MS or FTP_ANSWER_MAX bytes.
int ftp_parse_answer(int socket);
// Writes a command; when expect_answer is set, the answer's code, else 0. -1 when the write fails
// or the text holds a line break before its end (one command per call).
int ftp_send(int socket, const char* text, bool expect_answer);
// Greeting 220, TLS (AUTH TLS 234, certificate checked for server_name), "user" 331, "pass" 230,
// then "PBSZ 0" and "PROT P" 200. 0, or -1 after "Error connecting to ftp server", "Error securing
// ftp connection", "Error sending user cmd", "Error sending pass" or "Error protecting ftp data
// connections". The password is sent but never printed.
int ftp_login(int socket, const char* user, const char* password, const char* server_name);
// Asks for passive mode: 1 with the data port of the 227 answer, or -1 ("Error parsing passv
// response", "Bad data in pasv response", "Bad code %d found in pasv response").
int ftp_set_pasv(int socket, int* port);
// "type I" (answer read), then "retr FILE" (answer not read). 0, or -1.
int ftp_retrieve(int socket, const char* file);
// "type I" (answer read), then "stor FILE" (answer not read). 0, or -1.
int ftp_store(int socket, const char* file);
// The IPv4 address of a host name as dotted text (at least 16 bytes): 0 after "IP %s\n", or -1
// after "Fallo na resolucion de nome".
int ftp_resolve(const char* host, char* address);
// Secures a data connection (a socket connected to the port of the passive answer) as the control
// connection after its login is: TLS resuming the control connection's session, the server's
// certificate checked for the same name. Called once the transfer command is sent, since a server
// may begin the handshake only after it answered it. 0, or -1 after "Error securing ftp data
// connection".
int ftp_data_secure(int control, int data);
// Writes bytes whole on a data connection (inside its TLS): true when they went.
bool ftp_data_write(int data, const void* bytes, size_t size);
// Reads from a data connection within FTP_ANSWER_TIMEOUT_MS: the count, 0 at its end, -1 on a
// failure.
ssize_t ftp_data_read(int data, void* buffer, size_t size);
// Ends the TLS session of the socket, if any (on a data connection the server takes it as the end
// of the file), and closes it.
void ftp_close(int socket);
