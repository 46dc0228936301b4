// RoTransService: the route table of the HTTPS server and "/hello".
#include "rotransservice.h"

#include "httpstatus.h"
#include "phoneserver.h"

namespace {

// A route that a part of the transport serves.
template <class Part>
httplib::Server::Handler routeTo(Part& part, void (Part::*handler)(const httplib::Request&, httplib::Response&))
{
    return [&part, handler](const httplib::Request& request, httplib::Response& response) {
        (part.*handler)(request, response);
    };
}

} // namespace

void RoTransService::registerRoutes()
{
    get("/hello", &RoTransService::helloService);
    get("/echo", routeTo(m_sessionKeeping, &SessionKeeping::echoService));
    get("/interrupt", routeTo(m_sessionKeeping, &SessionKeeping::interruptService));
    post("/grant", routeTo(m_pairing, &Pairing::grantService));
    postReader("/uploadfile",
               [this](const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader) { m_pushes.uploadService(request, response, reader); });
    postReader("/sharetext",
               [this](const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader) { m_pushes.shareTextService(request, response, reader); });
    get("/heartbeat", routeTo(m_sessionKeeping, &SessionKeeping::heartbeatService));
    post("/breakpointTransmission", routeTo(m_pushes, &PhonePushes::breakpointService));
    post("/cataloglist", routeTo(m_servedFiles, &ServedFiles::listCatalogService));
    post("/downloadfile", routeTo(m_servedFiles, &ServedFiles::downloadService));
    post("/deletefile", routeTo(m_servedFiles, &ServedFiles::deleteService));
    post("/renamefile", routeTo(m_servedFiles, &ServedFiles::renameService));
    post("/thumbnail", routeTo(m_servedFiles, &ServedFiles::thumbnailService));
    get("/applyauth", routeTo(m_servedFiles, &ServedFiles::applyAuthService));
    get("/exitpc", routeTo(m_sessionKeeping, &SessionKeeping::exitPcService));
    post("/zidedurededecommit", &RoTransService::zidedurEdedeCommitService);
    postReader("/zideduredederecv", &RoTransService::zidedurEdedeRecvService);
    get("/zideduredederecvcancel", &RoTransService::zidedurEdedeCancelService);
    post("/hashtab", routeTo(m_servedFiles, &ServedFiles::hashTabService));
    post("/networkSwitch", routeTo(m_pushes, &PhonePushes::switchNetwork));
}

void RoTransService::get(const char* path, Handler handler)
{
    get(path, [this, handler](const httplib::Request& request, httplib::Response& response) {
        (this->*handler)(request, response);
    });
}

void RoTransService::get(const char* path, const httplib::Server::Handler& handler)
{
    m_server->get(path, handler);
}

void RoTransService::post(const char* path, Handler handler, size_t bodyLimit)
{
    post(
        path,
        [this, handler](const httplib::Request& request, httplib::Response& response) {
            (this->*handler)(request, response);
        },
        bodyLimit);
}

void RoTransService::post(const char* path, const httplib::Server::Handler& handler, size_t bodyLimit)
{
    // The library would read any body whole before the handler runs: the route reads it itself, to its limit. A
    // longer body reaches the handler as an empty one, which the route answers as it answers any unusable body.
    postReader(path, [handler, bodyLimit](const httplib::Request& request, httplib::Response& response,
                                          const httplib::ContentReader& reader) {
        httplib::Request bounded = request;
        if (!PhoneServer::readBody(request, reader, bodyLimit, bounded.body)) {
            bounded.body.clear();
        } else if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
            httplib::detail::parse_query_text(bounded.body, bounded.params);
        }
        handler(bounded, response);
    });
}

void RoTransService::postReader(const char* path, ReaderHandler handler)
{
    postReader(path,
               [this, handler](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) { (this->*handler)(request, response, reader); });
}

void RoTransService::postReader(const char* path, const httplib::Server::HandlerWithContentReader& handler)
{
    m_server->postReading(path, handler);
}

void RoTransService::helloService(const httplib::Request&, httplib::Response& response)
{
    response.set_content("Hello World!", "text/plain");
    response.status = HttpStatus::Ok;
}
