// SPDX-License-Identifier: LGPL-2.1-or-later
// The routes the shop's page lives on, beside the API for point-of-sale clients:
//   GET  /v1/events               Server-Sent Events: the printers' status as it changes, and
//                                 the journal's last record number each time a task moves;
//   GET  /v1/tasks                the tasks that still need the printer or a person;
//   POST /v1/tasks/{key}/retry    a task that needs attention printed again,
//   POST /v1/tasks/{key}/dismiss  or taken off the list, each recorded with who and when.
#pragma once

#include <atomic>
#include <mutex>

#include "web_page.h"

namespace varekd {

class Journal;
class Supervisor;

class PageApi {
 public:
  PageApi(Journal& journal, std::mutex& journalMutex, Supervisor& supervisor)
      : journal_(journal), journalMutex_(journalMutex), supervisor_(supervisor) {}
  void install(httplib::Server& server, const Admission& admit);

 private:
  struct Impl;
  Journal& journal_;
  std::mutex& journalMutex_;
  Supervisor& supervisor_;
  std::atomic<int> streams_{0};  // event streams open: each holds one of the server's threads
};

}  // namespace varekd
