// SPDX-License-Identifier: LGPL-2.1-or-later
// varekd: a print service that puts fiscal printers behind an HTTP API with exactly-once
// receipts. `varekd [options]` runs the service; `varekd journal verify FILE` checks a journal's
// hash chain; `varekd worker ...` is what the service starts for each printer.
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include "central_shipper.h"
#include "connection_limit.h"
#include "http_api.h"
#include "journal.h"
#include "metrics.h"
#include "outbox.h"
#include "supervisor.h"
#include "worker.h"

namespace varekd {

namespace {

// The exit status for bad usage, also returned for parse errors and an unreadable verify file.
constexpr int kUsageError = 2;

struct ServiceOptions {
  std::vector<std::string> printers;
  int simulators = 0;
  std::string simProgram;
  std::string journal;
  std::string listen = "127.0.0.1:8765";
  std::string tokenFile;
  std::vector<std::string> allowedOrigins;
  std::vector<std::string> serverNames;
  int retentionDays = 90;
  int waitLimitSeconds = 600;
  // Each open connection holds a thread. A till needs one or two; a browser opens at most six to
  // one host (its event stream among them); the page's event streams are capped at six in all.
  // Two tills, two browsers and a monitoring scraper stay under 20.
  int maxConnections = 32;
  // When set, runService() checks it before the journal opens, and startShipper() ships to it.
  std::string central;  // libpq connection string of the chain's central database
  std::string station;  // this register's name there (default: the host name)
  int centralTimeoutSeconds = 10;
  int centralBatch = 500;
};

std::string hostName() {
  char name[256] = {};
  // The size minus one keeps the zeroed last byte as a terminator if the name is truncated. An
  // error or empty name falls back to "varekd".
  if (gethostname(name, sizeof name - 1) != 0 || !*name) return "varekd";
  return name;
}

// Starts shipping to the central database, after claiming the station name there. Exits when
// the name belongs to another register; a database out of reach only delays the shipping.
std::unique_ptr<CentralShipper> startShipper(const ServiceOptions& options, Outbox& outbox) {
  // A null return has two meanings, no central database or a station clash; runService() tells
  // them apart by checking options.central.
  if (options.central.empty()) return nullptr;
  CentralOptions central;
  central.uri = options.central;
  central.station = options.station.empty() ? hostName() : options.station;
  central.timeout = std::chrono::seconds(options.centralTimeoutSeconds);
  central.version = VAREKD_VERSION;
  central.batchSize = options.centralBatch;
  auto shipper = std::make_unique<CentralShipper>(central, outbox);
  std::string problem;
  try {
    // An unreachable database only prints a warning, and shipping still starts.
    if (!shipper->claimStation(problem))
      std::fprintf(stderr,
                   "varekd: the central database cannot be reached now (%s); the journal keeps "
                   "every record until it can\n",
                   problem.c_str());
  } catch (const StationClash& clash) {
    std::fprintf(stderr, "varekd: station %s refused: %s\n", central.station.c_str(), clash.what());
    return nullptr;
  }
  shipper->start();
  return shipper;
}

[[noreturn]] void usage(const std::string& message) {
  std::fprintf(stderr, "varekd: %s\n", message.c_str());
  std::exit(kUsageError);
}

// NAME=DEVICE[:BAUD]; names are what the API's paths and the journal use.
PrinterConfig parsePrinter(const std::string& text) {
  // The device part is lazy so that a trailing ":BAUD" of 3 to 7 digits is taken as the baud rate.
  // "till=/dev/ttyUSB0:9600" gives name till, device /dev/ttyUSB0 and baud 9600; without ":BAUD"
  // the rate is 115200.
  static const std::regex pattern("^([A-Za-z0-9_-]{1,32})=(.+?)(?::([0-9]{3,7}))?$");
  std::smatch match;
  if (!std::regex_match(text, match, pattern))
    usage("--printer takes NAME=DEVICE[:BAUD], NAME of letters, digits, '-' and '_': " + text);
  return {match[1], match[2], match[3].matched ? std::stoi(match[3]) : 115200};
}

// Creates each parent directory in turn with mode 0700 and ignores errors such as one already
// existing. Searching from index 1 skips a leading slash. "/var/lib/v/journal.sqlite" creates
// /var, /var/lib and /var/lib/v, but not the file.
void makeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0700);
}

// $STATE_DIRECTORY (systemd's StateDirectory=), else $XDG_STATE_HOME/varekd, else
// ~/.local/state/varekd.
std::string defaultJournal() {
  // STATE_DIRECTORY may list several paths separated by colons; only the first is used.
  if (const char* dir = std::getenv("STATE_DIRECTORY"); dir && *dir) {
    std::string first(dir);
    return first.substr(0, first.find(':')) + "/journal.sqlite";
  }
  std::string base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.local/state";
  else
    usage("no --journal given, and neither STATE_DIRECTORY, XDG_STATE_HOME nor HOME is set");
  return base + "/varekd/journal.sqlite";
}

std::string readToken(const std::string& path) {
  std::ifstream file(path);
  std::string token;
  // Only the first line is the token, with trailing carriage returns and spaces removed before the
  // length check.
  if (!file || !std::getline(file, token)) usage("cannot read the token file " + path);
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
  if (token.size() < 16) usage("the token in " + path + " is shorter than 16 characters");
  return token;
}

// The virtual printer of this build or installation: beside varekd, in ../bin of an installed
// sbin/varekd, or in ../simulator of the build tree; else whatever PATH finds. No build path is
// compiled in: an installed varekd must never start a program from a build tree.
std::string findSimulator(const std::string& explicitPath) {
  if (!explicitPath.empty()) return explicitPath;
  const std::string own = ownProgram();
  // The directory of the running program, everything before its last slash, which the relative
  // candidates are appended to.
  const std::string dir = own.substr(0, own.find_last_of('/'));
  for (const char* relative : {"/varek-sim", "/../bin/varek-sim", "/../simulator/varek-sim"}) {
    const std::string candidate = dir + relative;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "varek-sim";
}

int runService(ServiceOptions& options) {
  std::vector<PrinterConfig> printers;
  for (const auto& text : options.printers) printers.push_back(parsePrinter(text));
  // Duplicate names are refused because the name is the key used in paths and in the journal.
  for (size_t i = 0; i < printers.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (printers[i].name == printers[j].name) usage("two printers are named " + printers[i].name);
  if (printers.empty() && options.simulators == 0)
    usage("name a printer with --printer NAME=DEVICE, or use --sim N");

  HttpOptions http;
  // rfind takes the last colon, so "[::1]:8765" splits into "[::1]" and port 8765. The brackets
  // are then stripped to give "::1".
  const size_t colon = options.listen.rfind(':');
  if (colon == std::string::npos) usage("--listen takes ADDRESS:PORT");
  http.host = options.listen.substr(0, colon);
  if (http.host.size() > 2 && http.host.front() == '[')
    http.host = http.host.substr(1, http.host.size() - 2);
  // atoi gives 0 for a port that is not a number, which the range check then rejects.
  http.port = std::atoi(options.listen.c_str() + colon + 1);
  if (http.port <= 0 || http.port > 65535) usage("--listen: bad port");
  if (!isLoopback(http.host) && options.tokenFile.empty())
    usage("listening on " + http.host +
          " needs --token-file: only the loopback address goes without a token");
  if (!options.tokenFile.empty()) http.token = readToken(options.tokenFile);
  http.allowedOrigins = options.allowedOrigins;
  http.serverNames = options.serverNames;

  if (!options.central.empty())
    if (const std::string problem = centralUriProblem(options.central); !problem.empty())
      usage(problem);
  if (options.journal.empty()) options.journal = defaultJournal();
  makeDirectories(options.journal);
  Journal journal(options.journal);
  // Purging at each start means keys older than the retention period can be reused.
  const int64_t purged = journal.purge(options.retentionDays);
  if (purged > 0)
    std::fprintf(stderr, "varekd: forgot %lld keys older than %d days\n", (long long)purged,
                 options.retentionDays);
  std::mutex journalMutex;
  Outbox outbox(options.journal, !options.central.empty());

  // The stop signals go to one thread that stops the server; everything else runs with them held.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  // Blocked before any thread starts, so every thread inherits the mask and only the sigwait
  // thread below receives these signals.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, writing to a closed socket returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  auto shipper = startShipper(options, outbox);  // its thread, too, leaves the signals alone
  // Central shipping was asked for but the station was refused, so the service does not run.
  if (!options.central.empty() && !shipper) return 1;

  Supervisor supervisor(printers,
                        {options.journal, options.waitLimitSeconds,
                         options.simulators > 0 ? findSimulator(options.simProgram) : ""});
  try {
    supervisor.start(options.simulators);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "varekd: %s\n", error.what());
    // Stops whichever workers had already started before the failure.
    supervisor.stop();
    return 1;
  }
  httplib::Server server;
  // Each connection holds a thread, and ConnectionLimit caps how many are served at once.
  server.new_task_queue = [limit = options.maxConnections] { return new ConnectionLimit(limit); };
  HttpApi api(http, journal, journalMutex, supervisor);
  Monitoring monitoring(options.journal, supervisor, outbox, shipper.get());
  api.describePrinter = [&monitoring](const std::string& name, nlohmann::json& body) {
    monitoring.addOutbox(name, body);
  };
  // The monitoring routes are given the API's admission check, so they sit behind the same Host,
  // token and origin checks.
  monitoring.install(server, api.install(server));
  if (!server.bind_to_port(http.host, http.port)) {
    std::fprintf(stderr, "varekd: cannot listen on %s\n", options.listen.c_str());
    supervisor.stop();
    return 1;
  }
  // The thread waits in sigwait because the signals are blocked everywhere. It then polls up to
  // 5000 ms in 10 ms steps for the server to start running, so stop() is not called too early.
  std::thread signals([&] {
    int received = 0;
    sigwait(&stopSignals, &received);
    // A signal right at start may come before the server runs; stop() would then do nothing.
    for (int waited = 0; waited < 5000 && !server.is_running(); waited += 10) usleep(10'000);
    server.stop();
  });
  std::fprintf(stderr, "varekd: listening on %s, journal %s\n", options.listen.c_str(),
               options.journal.c_str());
  std::printf("listening on %s\n", options.listen.c_str());
  // stdout may be fully buffered when it is a pipe, so the flush lets a reader see the line at
  // once.
  std::fflush(stdout);
  // Returns only after server.stop() or on its own failure.
  server.listen_after_bind();
  // Drain: no new request is taken; each worker finishes the task in hand, then exits.
  supervisor.stop();
  if (shipper) shipper->stop();  // what is left ships at the next start
  if (signals.joinable()) {
    // Wakes the sigwait when no signal came, so join() does not block forever.
    pthread_kill(signals.native_handle(), SIGTERM);  // in case the server ended on its own
    signals.join();
  }
  std::fprintf(stderr, "varekd: stopped\n");
  return 0;
}

}  // namespace

int runCentralInit(const std::string& uri, int timeoutSeconds) {
  if (const std::string problem = centralUriProblem(uri); !problem.empty()) usage(problem);
  try {
    std::vector<int> applied;
    const int version = initCentralSchema(uri, std::chrono::seconds(timeoutSeconds), applied);
    std::string list;
    // Joins the applied versions with ", ", for example 1, 2 and 3 as "1, 2, 3".
    for (int v : applied) list += (list.empty() ? "" : ", ") + std::to_string(v);
    std::printf("central schema at version %d (%s)\n", version,
                applied.empty() ? "already up to date" : ("applied " + list).c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "varekd central-init: %s\n", error.what());
    return 1;
  }
}

}  // namespace varekd

int main(int argc, char** argv) {
  using namespace varekd;
  CLI::App app{"varekd: a print service for Varek fiscal printers with exactly-once receipts"};
  app.set_version_flag("--version", VAREKD_VERSION);
  app.set_config("--config", "", "read options from a TOML or INI file");
  ServiceOptions service;
  app.add_option("--printer", service.printers, "a printer: NAME=DEVICE[:BAUD] (repeatable)");
  app.add_option("--sim", service.simulators,
                 "start N virtual printers (sim1, sim2, ...) for a try-out")
      ->check(CLI::Range(1, 64));
  app.add_option("--sim-program", service.simProgram, "the varek-sim program for --sim");
  app.add_option("--journal", service.journal, "the journal file (default: the state directory)");
  app.add_option("--listen", service.listen, "ADDRESS:PORT to listen on")->capture_default_str();
  app.add_option("--token-file", service.tokenFile,
                 "a file holding the bearer token clients must send");
  app.add_option("--allow-origin", service.allowedOrigins,
                 "a web origin allowed to print (repeatable)");
  app.add_option("--server-name", service.serverNames,
                 "a Host name besides the listening address (repeatable)");
  app.add_option("--retention-days", service.retentionDays,
                 "days ended tasks and their keys are kept")
      ->capture_default_str()
      ->check(CLI::Range(1, 3650));
  app.add_option("--wait-limit", service.waitLimitSeconds,
                 "seconds a receipt waits for paper or a closed cover before it fails")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));

  app.add_option("--max-connections", service.maxConnections,
                 "HTTP connections served at once; more are answered 503")
      ->capture_default_str()
      ->check(CLI::Range(8, 512));

  app.add_option("--central", service.central,
                 "ship the journal to this PostgreSQL database (libpq connection string or URI; "
                 "the password from ~/.pgpass, PGPASSFILE or PGPASSWORD)");
  app.add_option("--station", service.station,
                 "this register's name in the central database (default: the host name)")
      ->check(CLI::Validator(
          [](std::string& name) {
            static const std::regex pattern("^[A-Za-z0-9._-]{1,64}$");
            return std::regex_match(name, pattern)
                       ? std::string()
                       : std::string("a station name is 1 to 64 letters, digits, '.', '_', '-'");
          },
          "NAME"));
  app.add_option("--central-timeout", service.centralTimeoutSeconds,
                 "seconds the central database has to connect or to answer a query")
      ->capture_default_str()
      ->check(CLI::Range(1, 600));
  app.add_option("--central-batch", service.centralBatch,
                 "journal records shipped in one transaction")
      ->capture_default_str()
      ->check(CLI::Range(1, 10000));

  std::string centralUri;
  int initTimeout = 60;
  auto* centralInit = app.add_subcommand(
      "central-init", "create or migrate the central database's schema (docs/central_schema.sql)");
  centralInit->add_option("URI", centralUri, "libpq connection string or URI")->required();
  centralInit->add_option("--timeout", initTimeout, "seconds for each step")->capture_default_str();

  auto* journalCommand = app.add_subcommand("journal", "journal tools");
  std::string verifyPath;
  auto* verify = journalCommand->add_subcommand("verify", "check the hash chain of a journal");
  verify->add_option("FILE", verifyPath, "the journal file")->required();
  journalCommand->require_subcommand(1);

  WorkerOptions worker;
  auto* workerCommand =
      app.add_subcommand("worker", "")->group("");  // hidden: started by the service
  workerCommand->add_option("--name", worker.name)->required();
  workerCommand->add_option("--device", worker.device)->required();
  workerCommand->add_option("--baud", worker.baudRate)->required();
  workerCommand->add_option("--journal", worker.journal)->required();
  workerCommand->add_option("--wait-limit", worker.waitLimitSeconds);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit() returns 0 for --help and --version; any other parse error maps to kUsageError.
    return app.exit(error) == 0 ? 0 : kUsageError;
  }
  // Subcommands are checked before the service runs; only when none was given does runService()
  // start.
  if (*workerCommand) return runWorker(worker);
  if (*centralInit) return runCentralInit(centralUri, initTimeout);
  if (*verify) {
    // Checking readability first reports a missing or unreadable file as a usage error rather than
    // a database error.
    if (access(verifyPath.c_str(), R_OK) != 0) {
      std::fprintf(stderr, "varekd: cannot read %s\n", verifyPath.c_str());
      return kUsageError;
    }
    const VerifyReport report = Journal::verify(verifyPath);
    if (report.ok) {
      std::printf("%s: %lld records, chain intact\n", verifyPath.c_str(),
                  static_cast<long long>(report.records));
      return 0;
    }
    std::printf("%s: chain broken after %lld good records: %s\n", verifyPath.c_str(),
                static_cast<long long>(report.records), report.problem.c_str());
    // A broken chain exits with 1, which is distinct from the usage error 2.
    return 1;
  }
  try {
    return runService(service);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "varekd: %s\n", error.what());
    return 1;
  }
}
