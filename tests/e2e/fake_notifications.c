/* A stand-in desktop notification service for tests: owns
 * org.freedesktop.Notifications on the session bus and appends one line per
 * Notify call to the file named by argv[1]: app name, summary, body and the
 * action keys, separated by tabs. SIGUSR1 clicks the last notification (its
 * "default" action). Creates argv[1].ready once the name is owned. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>

/* Describes the four methods and two signals offered on this interface; only the first interface
   is registered. */
static const char *kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

static const char *g_log_path;
/* Kept from on_bus so that on_click can emit on the same connection. It stays null until the bus
   is acquired. */
static GDBusConnection *g_bus;
/* Ids count up from 1, one per Notify call, and the replaces argument is ignored, so every call
   gets a new id. 0 means no notification yet, and on_click then does nothing. */
static guint32 g_last_id;

static void on_call(GDBusConnection *c, const char *sender, const char *path, const char *iface, const char *method,
                    GVariant *params, GDBusMethodInvocation *invocation, gpointer data) {
  (void)c;
  (void)sender;
  (void)path;
  (void)iface;
  (void)data;
  if (g_strcmp0(method, "Notify") == 0) {
    const char *app = NULL, *icon = NULL, *summary = NULL, *body = NULL;
    guint32 replaces = 0;
    gint32 timeout = 0;
    g_autoptr(GVariantIter) actions = NULL;
    g_autoptr(GVariant) hints = NULL;
    /* The format mirrors Notify's eight arguments. @a{sv} takes the hints as a GVariant freed by
       g_autoptr, and & borrows the strings from params. */
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    GString *keys = g_string_new(NULL);
    const char *key = NULL, *label = NULL;
    /* Actions arrive as key, label pairs, and only the keys are logged, comma-joined. Example:
       ["default","Open","x","Show"] logs "default,x". An odd trailing key without a label is
       dropped. */
    while (g_variant_iter_next(actions, "&s", &key) && g_variant_iter_next(actions, "&s", &label)) {
      if (keys->len) g_string_append_c(keys, ',');
      g_string_append(keys, key);
    }
    FILE *log = fopen(g_log_path, "a");
    if (log) {
      /* One tab-separated line per call. When no actions were given, keys is empty and the line
         ends in a tab. */
      fprintf(log, "%s\t%s\t%s\t%s\n", app, summary, body, keys->str);
      fclose(log);
    }
    g_string_free(keys, TRUE);
    g_last_id += 1;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_last_id));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const char *caps[] = {"actions", "body", NULL};
    /* ^as turns the null-terminated C array into a string-array value. */
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
  } else {
    /* CloseNotification and any other method are answered with no value. */
    g_dbus_method_invocation_return_value(invocation, NULL);
  }
}

static const GDBusInterfaceVTable kVTable = {on_call, NULL, NULL, {0}};

static gboolean on_click(gpointer data) {
  (void)data;
  /* Emitted with a null destination, so it is broadcast from the object path that clients listen
     on. The flush sends it out before the handler returns. */
  if (g_bus && g_last_id) {
    g_dbus_connection_emit_signal(g_bus, NULL, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", g_last_id, "default"), NULL);
    g_dbus_connection_flush_sync(g_bus, NULL, NULL);
  }
  /* Staying installed lets every later SIGUSR1 click again. */
  return G_SOURCE_CONTINUE;
}

static void on_bus(GDBusConnection *connection, const char *name, gpointer data) {
  (void)name;
  GDBusNodeInfo *info = data;
  g_bus = connection;
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", info->interfaces[0], &kVTable, NULL,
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
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 NULL, info, NULL);
  /* g_unix_signal_add runs on_click from the main loop rather than inside the signal handler, so
     it may call D-Bus functions. */
  g_unix_signal_add(SIGUSR1, on_click, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
