/* A stand-in file manager for tests: owns org.freedesktop.FileManager1 on
 * the session bus and appends each ShowItems URI to the file named by
 * argv[1]. Creates argv[1].ready once the name is owned. */
#include <gio/gio.h>
#include <stdio.h>

/* Introspection data with a single method, ShowItems, which takes a string array of URIs and a
   startup-id string; on_bus registers its first interface. */
static const char *kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

/* Set once from argv[1] before the main loop starts. Every logged call and the ready file derive
   their paths from it. */
static const char *g_log_path;

static void on_call(GDBusConnection *c, const char *sender, const char *path, const char *iface, const char *method,
                    GVariant *params, GDBusMethodInvocation *invocation, gpointer data) {
  (void)c;
  (void)sender;
  (void)path;
  (void)iface;
  (void)data;
  if (g_strcmp0(method, "ShowItems") == 0) {
    g_autoptr(GVariantIter) iter = NULL;
    const char *startup = NULL;
    const char *uri = NULL;
    /* "&s" borrows the startup string from params instead of copying it, so nothing needs freeing
       for it. The array iterator is freed by g_autoptr. */
    g_variant_get(params, "(as&s)", &iter, &startup);
    /* The file is reopened in append mode on each call, so lines from earlier calls and runs
       accumulate. If it cannot be opened, the URIs are dropped but the call is still answered. */
    FILE *log = fopen(g_log_path, "a");
    while (g_variant_iter_next(iter, "&s", &uri)) {
      if (log) fprintf(log, "%s\n", uri);
    }
    if (log) fclose(log);
  }
  /* Every method, known or not, gets an empty reply, so callers never wait for a timeout. */
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static const GDBusInterfaceVTable kVTable = {on_call, NULL, NULL, {0}};

static void on_bus(GDBusConnection *connection, const char *name, gpointer data) {
  (void)name;
  GDBusNodeInfo *info = data;
  g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", info->interfaces[0], &kVTable, NULL,
                                    NULL, NULL);
}

static void on_name(GDBusConnection *connection, const char *name, gpointer data) {
  (void)connection;
  (void)name;
  (void)data;
  g_autofree char *ready = g_strconcat(g_log_path, ".ready", NULL);
  g_file_set_contents(ready, "", 0, NULL);
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  g_log_path = argv[1];
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, NULL,
                 info, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
