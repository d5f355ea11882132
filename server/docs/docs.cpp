/*
 * Builds the API description and the browser page that shows it, and registers the routes that
 * hand both out. The description is a JSON template with the public address filled in, and the
 * page is an HTML template with the icon embedded as a data URL. Both are made once, when the
 * routes are registered, and the handlers then share the finished text read-only. The page ties
 * the routes together: the browser loads it, then fetches the viewer script, which is pointed at
 * the description's path. Only the viewer script comes from disk, so its route is checked and
 * scheduled differently from the rest.
 */
#include "server/docs/docs.hpp"

#include "lib/core/config/config.hpp"
#include "lib/core/support/text.hpp"

#include <boost/json/serialize.hpp>

#include <filesystem>

namespace veltmark::docs {
namespace {

// Apart from the quoted @PUBLIC_BASE_URL@ marker, this text goes out as written, so a change to a
// storefront route or its fields must be made here by hand too. The raw string needs its "json"
// delimiter because the text itself contains a closing bracket followed by a quote, as in "(Public
// Catalog)", which would end a plain raw string early.
constexpr std::string_view kOpenApiTemplate = R"json({
  "openapi": "3.0.3",
  "info": {
    "title": "Veltmark - Open Developer & Storefront API",
    "description": "Connect your website, app or online shop to your store's live inventory, sales and customers.",
    "version": "1.0.0",
    "contact": {"name": "Veltmark Support", "email": "support@veltmark.app"}
  },
  "servers": [
    {"url": "@PUBLIC_BASE_URL@", "description": "Production Cloud API"},
    {"url": "http://localhost:8090", "description": "Local Development Server"}
  ],
  "security": [{"StorefrontKey": []}, {"APIKeyHeader": []}],
  "components": {
    "securitySchemes": {
      "StorefrontKey": {
        "type": "http",
        "scheme": "bearer",
        "description": "A publishable (pk_live_...) or secret (sk_live_...) API key."
      },
      "APIKeyHeader": {
        "type": "apiKey",
        "in": "header",
        "name": "X-Publishable-Key",
        "description": "Alternative header for browser storefronts"
      }
    },
    "schemas": {
      "Product": {
        "type": "object",
        "properties": {
          "id": {"type": "string", "format": "uuid", "example": "6f1c2a9e-3b7d-4e15-9a0c-2d8e5f4b1a77"},
          "item_code": {"type": "string", "example": "ITM-00042"},
          "name": {"type": "string", "example": "Wireless Mouse"},
          "brand": {"type": "string", "example": "Logi"},
          "category": {"type": "string", "example": "Accessories"},
          "selling_price": {"type": "number", "example": 45000},
          "quantity_available": {"type": "number", "example": 12},
          "in_stock": {"type": "boolean", "example": true},
          "image_url": {"type": "string", "example": "/api/v1/storefront/products/6f1c2a9e-3b7d-4e15-9a0c-2d8e5f4b1a77/image"}
        }
      },
      "CreateOrderRequest": {
        "type": "object",
        "required": ["customer_name", "customer_phone", "items"],
        "properties": {
          "customer_name": {"type": "string", "example": "Amina N."},
          "customer_phone": {"type": "string", "example": "+256700000000"},
          "customer_email": {"type": "string", "example": "amina@example.com"},
          "shipping_address": {"type": "string", "example": "Plot 4, Kampala Road"},
          "notes": {"type": "string"},
          "payment_method": {"type": "string", "example": "Mobile Money"},
          "payment_reference": {"type": "string"},
          "items": {
            "type": "array",
            "items": {
              "type": "object",
              "required": ["product_id", "quantity"],
              "properties": {
                "product_id": {"type": "string", "description": "The product's id or item code"},
                "quantity": {"type": "number", "example": 1}
              }
            }
          }
        }
      },
      "OrderResponse": {
        "type": "object",
        "properties": {
          "id": {"type": "string", "format": "uuid"},
          "receipt_number": {"type": "string", "example": "SAL-00123"},
          "customer_name": {"type": "string"},
          "customer_phone": {"type": "string"},
          "shipping_address": {"type": "string"},
          "subtotal": {"type": "number"},
          "total_amount": {"type": "number"},
          "status": {"type": "string", "example": "pending"},
          "payment_status": {"type": "string", "example": "Unpaid"},
          "created_at": {"type": "string", "format": "date-time"}
        }
      }
    }
  },
  "paths": {
    "/api/v1/storefront/products": {
      "get": {
        "summary": "List products (Public Catalog)",
        "parameters": [
          {"name": "search", "in": "query", "description": "Name, brand or item code", "schema": {"type": "string"}},
          {"name": "category", "in": "query", "schema": {"type": "string"}},
          {"name": "brand", "in": "query", "schema": {"type": "string"}},
          {"name": "limit", "in": "query", "schema": {"type": "integer", "default": 50}},
          {"name": "offset", "in": "query", "schema": {"type": "integer", "default": 0}}
        ],
        "responses": {
          "200": {
            "description": "Products",
            "content": {"application/json": {"schema": {"type": "object", "properties": {
              "data": {"type": "array", "items": {"$ref": "#/components/schemas/Product"}},
              "meta": {"type": "object"}
            }}}}
          }
        }
      }
    },
    "/api/v1/storefront/products/{id}": {
      "get": {
        "summary": "Get product details",
        "parameters": [{"name": "id", "in": "path", "required": true, "description": "The product's id or item code", "schema": {"type": "string"}}],
        "responses": {
          "200": {"description": "The product", "content": {"application/json": {"schema": {"type": "object", "properties": {"data": {"$ref": "#/components/schemas/Product"}}}}}},
          "404": {"description": "Product not found"}
        }
      }
    },
    "/api/v1/storefront/products/{id}/image": {
      "get": {
        "summary": "Get product image",
        "parameters": [{"name": "id", "in": "path", "required": true, "description": "The product's id or item code", "schema": {"type": "string"}}],
        "responses": {
          "200": {"description": "The image", "content": {"image/jpeg": {}, "image/png": {}}},
          "404": {"description": "Image not found"}
        }
      }
    },
    "/api/v1/storefront/categories": {
      "get": {
        "summary": "List product categories",
        "responses": {
          "200": {"description": "Category names", "content": {"application/json": {"schema": {"type": "object", "properties": {"data": {"type": "array", "items": {"type": "string"}}}}}}}
        }
      }
    },
    "/api/v1/storefront/orders": {
      "post": {
        "summary": "Place online order (Checkout)",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/CreateOrderRequest"}}}},
        "responses": {
          "201": {"description": "The order", "content": {"application/json": {"schema": {"type": "object", "properties": {"data": {"$ref": "#/components/schemas/OrderResponse"}}}}}},
          "400": {"description": "Insufficient stock or invalid inputs"}
        }
      }
    },
    "/api/v1/storefront/orders/{id}": {
      "get": {
        "summary": "Track order status",
        "parameters": [{"name": "id", "in": "path", "required": true, "description": "The order's id or receipt number", "schema": {"type": "string"}}],
        "responses": {
          "200": {"description": "The order", "content": {"application/json": {"schema": {"type": "object", "properties": {"data": {"$ref": "#/components/schemas/OrderResponse"}}}}}},
          "404": {"description": "Order not found"}
        }
      }
    }
  }
})json";

// Base64-encodes the icon so that the page can carry it inline. Each 3 bytes become 4 characters
// of 6 bits: 4D 61 6E joins to 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu". An
// empty icon yields the bare prefix.
std::string faviconDataUrl() {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:image/png;base64,";
    const std::string_view in = kFaviconPng;
    std::size_t i = 0;
    // The bound is written as i + 2 < size because size - 2 is unsigned and would wrap round for
    // an input shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The casts matter where char is signed: a byte of 0x80 or more would otherwise widen to a
        // negative int, and its sign bits would overwrite those of its neighbours.
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes may be left over. The missing ones count as zero bits and the group is
    // padded to four characters: 4D alone gives "TQ==", and 4D 61 gives "TWE=".
    if (i < in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size()) {
            v |= (unsigned char)in[i + 1] << 8;
        }
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += i + 1 < in.size() ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Replaces in place, left to right. `from` must not be empty, since an empty pattern matches at
// every position and the loop would not end. Neither view may point into `s`, whose storage
// changes as it goes.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that happens to contain `from`
    // is not expanded again.
    for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
        s.replace(pos, from.size(), to);
    }
}

} // namespace

std::string openApiJson(std::string_view publicBaseUrl) {
    std::string out(kOpenApiTemplate);
    // The address goes into a JSON string: serialise it as one.
    std::string quoted = boost::json::serialize(boost::json::value(publicBaseUrl));
    // The pattern includes the marker's own quotes because the serialised value brings its own
    // pair. Matching the bare marker would leave the address quoted twice and the JSON broken.
    replaceAll(out, "\"@PUBLIC_BASE_URL@\"", quoted);
    return out;
}

// The page's data-url and script src must stay equal to the paths registered in
// registerDocsRoutes. If the script fails to load, a 404 included, its onerror handler adds a
// paragraph linking to the raw description, so the page is not left blank.
std::string docsPage() {
    // Inside the onerror attribute, quotes are written as &quot; because a plain one would end the
    // attribute; the browser turns them back before running the script. The configuration
    // attribute is in single quotes so that its JSON can keep double ones.
    std::string page = R"html(<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Veltmark - Developer API Reference</title>
  <link rel="icon" type="image/png" href="@ICON@">
  <link rel="shortcut icon" type="image/png" href="@ICON@">
  <link rel="apple-touch-icon" href="@ICON@">
  <style>html, body { margin: 0; background: #000000; }</style>
</head>
<body>
  <script id="api-reference" data-url="/api/openapi.json"
          data-configuration='{"theme":"deepSpace","layout":"modern","darkMode":true,"withDefaultFonts":false,"telemetry":false,"showDeveloperTools":"never","agent":{"disabled":true}}'></script>
  <script src="/docs/api-reference.js"
          onerror="document.body.insertAdjacentHTML('beforeend', '<p style=&quot;color:#ddd;font-family:sans-serif;padding:2em&quot;>The API reference viewer is not installed with this server. The API description is at <a style=&quot;color:#8cf&quot; href=&quot;/api/openapi.json&quot;>/api/openapi.json</a>.</p>')"></script>
</body>
</html>
)html";
    // Fills all three icon links from one encoding. Base64 text has neither "@" nor a quote, so it
    // can't form a new marker or end the href.
    replaceAll(page, "@ICON@", faviconDataUrl());
    return page;
}

std::string viewerScriptPath() {
    std::string dir = config::executableDir();
    // An unknown directory must stay an empty string: joining it anyway would give a path relative
    // to the working directory. The viewer route answers an empty path with 404.
    return dir.empty() ? std::string() : (std::filesystem::path(dir) / "docs" / "api-reference.js").string();
}

void registerDocsRoutes(http::Router& router, std::string publicBaseUrl) {
    // The handlers capture shared pointers, so copying a handler does not copy the text, and both
    // page paths serve the same string. A different base address takes effect only when the routes
    // are registered anew.
    auto spec = std::make_shared<const std::string>(openApiJson(publicBaseUrl));
    auto page = std::make_shared<const std::string>(docsPage());

    // The viewer is served from beside the executable; without it the page
    // says where the description is.
    router.get("/docs/api-reference.js", {[viewer = viewerScriptPath(), &router](http::Context& c) {
        std::error_code ec;
        // The path is fixed at registration but the file is looked for on each request, so the
        // viewer can be added or removed while the server runs. With the error code passed in, a
        // failed lookup counts as no file instead of throwing.
        if (viewer.empty() || !std::filesystem::is_regular_file(viewer, ec)) {
            c.data(404, "text/plain; charset=utf-8", "404 page not found");
            // The not-found handlers are fetched at request time, so ones set on the router after
            // this registration still apply. The router is held by reference and must outlive this
            // handler.
            c.replaceRest(&router.noRouteHandlers());
            return;
        }
        // Set only once the file is known to exist, so the 404 above carries no such header.
        // Browsers may reuse a fetched copy for 86400 seconds, one day, and can run the old viewer
        // that long after the file is replaced.
        c.setHeader("Cache-Control", "public, max-age=86400");
        c.file(viewer, "text/javascript; charset=utf-8");
    }}, http::noTurn());

    router.get("/api/openapi.json", {[spec](http::Context& c) {
        c.data(200, "application/json; charset=utf-8", *spec);
    }});
    // One handler serves both icon paths, so /favicon.ico is answered with PNG bytes too; the
    // content type tells the browser which format it gets.
    auto favicon = [](http::Context& c) {
        c.setHeader("Cache-Control", "public, max-age=86400");
        c.data(200, "image/png", std::string(kFaviconPng));
    };
    router.get("/favicon.ico", {favicon});
    router.get("/favicon.png", {favicon});
    auto docs = [page](http::Context& c) { c.data(200, "text/html; charset=utf-8", *page); };
    router.get("/docs", {docs});
    router.get("/api/docs", {docs});
    // These are answered from memory: no turn, no worker.
    for (const char* path : {"/docs", "/api/docs", "/api/openapi.json", "/favicon.ico", "/favicon.png"}) {
        // The viewer script is left out of this list because its handler reads the disk. A route
        // belongs here only if its handler never waits on a file, the database or a lock.
        router.markNonBlocking(path);
    }
}

} // namespace veltmark::docs
