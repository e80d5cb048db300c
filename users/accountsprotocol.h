// SPDX-License-Identifier: MIT
#pragma once

// The requests of the accounts service kxaccountsd and the members of its answers.
// Each request is one frame of the controller link's format whose body is a JSON
// object with "op" and the members below; each answer is one frame with "ok" and,
// on failure, "code" and "error".
namespace kxaccounts {

// Requests, with their members.
constexpr char kList[] = "list";               // min_level -> accounts [{id, level}]
constexpr char kLogin[] = "login";             // id, password -> level, token
constexpr char kLogout[] = "logout";           // token
constexpr char kTouch[] = "touch";             // token: the session is in use
constexpr char kPasswd[] = "passwd";           // id, password (old), new_password
constexpr char kVerify[] = "verify";           // id, password -> level (a signature's check)
constexpr char kWhois[] = "whois";             // token -> id, level
constexpr char kAdd[] = "add";                 // token, id, password, level
constexpr char kSetPassword[] = "set_password"; // token, id, password
constexpr char kSetLevel[] = "set_level";      // token, id, level
constexpr char kDelete[] = "delete";           // token, id
constexpr char kSign[] = "sign";               // id, password, min_level, earlier [ids], meaning, reason
                                               // -> level, outcome ("ok" or why not); recorded

// Failure codes.
constexpr char kWrong[] = "wrong";         // wrong id or password
constexpr char kLocked[] = "locked";       // too many failures: retry_after seconds
constexpr char kDenied[] = "denied";       // no live administrator's session
constexpr char kExpired[] = "expired";     // the token names no live session
constexpr char kInvalid[] = "invalid";     // the request breaks the account rules
constexpr char kExists[] = "exists";       // add: the id is taken
constexpr char kMissing[] = "missing";     // no such account
constexpr char kFailed[] = "failed";       // the store could not do it

// Bytes a request may have; a longer one ends the connection.
constexpr int kMaximumRequest = 16 * 1024;

} // namespace kxaccounts
