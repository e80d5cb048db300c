<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<!-- The demo in German: the forms' texts in the context of each form's <class>, the module's under KxMainDemo. -->
<context>
    <name>kx_main_window</name>
    <message>
        <source>kxshell demo - operator station</source>
        <translation>kxshell-Demo - Bedienplatz</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Kameras</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>Double-click for the line details</source>
        <translation>Doppelklick für die Liniendetails</translation>
    </message>
    <message>
        <source>Line 3 - packaging</source>
        <translation>Linie 3 - Verpackung</translation>
    </message>
    <message>
        <source>Running  |  1 284 units/h</source>
        <translation>Läuft  |  1 284 Stück/h</translation>
    </message>
    <message>
        <source>Double-click for details</source>
        <translation>Doppelklick für Details</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Conveyor speed</source>
        <translation>Bandgeschwindigkeit</translation>
    </message>
    <message>
        <source>Drag the slider or type a value (0-100 %)</source>
        <translation>Regler ziehen oder Wert eingeben (0-100 %)</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>Layouts</source>
        <translation>Anordnungen</translation>
    </message>
    <message>
        <source>Main tool bar</source>
        <translation>Hauptwerkzeugleiste</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Werkzeuge</translation>
    </message>
    <message>
        <source>Recent events</source>
        <translation>Letzte Ereignisse</translation>
    </message>
    <message>
        <source>08:02  Shift started</source>
        <translation>08:02  Schicht begonnen</translation>
    </message>
    <message>
        <source>08:15  Camera 2 reconnected</source>
        <translation>08:15  Kamera 2 wieder verbunden</translation>
    </message>
    <message>
        <source>09:41  Speed set to 40 %</source>
        <translation>09:41  Geschwindigkeit auf 40 % gesetzt</translation>
    </message>
    <message>
        <source>Line output</source>
        <translation>Linienausstoß</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Leave full screen</source>
        <translation>Vollbild verlassen</translation>
    </message>
    <message>
        <source>Log in or out of the station</source>
        <translation>An der Station an- oder abmelden</translation>
    </message>
    <message>
        <source>Line details</source>
        <translation>Liniendetails</translation>
    </message>
    <message>
        <source>Tools panel</source>
        <translation>Werkzeugleiste</translation>
    </message>
    <message>
        <source>Save layout...</source>
        <translation>Anordnung speichern...</translation>
    </message>
    <message>
        <source>Reset layout</source>
        <translation>Anordnung zurücksetzen</translation>
    </message>
</context>
<context>
    <name>PanelModule</name>
    <message>
        <source>Demo station</source>
        <translation>Demostation</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Momentaufnahme</translation>
    </message>
    <message>
        <source>Report to controller</source>
        <translation>An Leitstand melden</translation>
    </message>
    <message>
        <source>Module info</source>
        <translation>Modulinfo</translation>
    </message>
    <message>
        <source>Open images…</source>
        <translation>Bilder öffnen…</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Bediener</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>Leitstand</translation>
    </message>
    <message>
        <source>Frames rendered</source>
        <translation>Gezeichnete Bilder</translation>
    </message>
</context>
<context>
    <name>panel_users</name>
    <message>
        <source>Operator</source>
        <translation>Bediener</translation>
    </message>
    <message>
        <source>User:</source>
        <translation>Benutzer:</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Users...</source>
        <translation>Benutzer...</translation>
    </message>
    <message>
        <source>Password change and, from level 5, account administration</source>
        <translation>Passwortänderung und ab Stufe 5 Kontenverwaltung</translation>
    </message>
    <message>
        <source>Batch number</source>
        <translation>Chargennummer</translation>
    </message>
    <message>
        <source>kept across restarts</source>
        <translation>bleibt über Neustarts erhalten</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Schicht</translation>
    </message>
    <message>
        <source>Early</source>
        <translation>Früh</translation>
    </message>
    <message>
        <source>Late</source>
        <translation>Spät</translation>
    </message>
    <message>
        <source>Night</source>
        <translation>Nacht</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notizen</translation>
    </message>
    <message>
        <source>Start line (level 3)</source>
        <translation>Linie starten (Stufe 3)</translation>
    </message>
    <message>
        <source>Calibrate (level 5)</source>
        <translation>Kalibrieren (Stufe 5)</translation>
    </message>
    <message>
        <source>Release batch (signed, level 3)</source>
        <translation>Charge freigeben (signiert, Stufe 3)</translation>
    </message>
</context>
<context>
    <name>form_settings</name>
    <message>
        <source>Station settings</source>
        <translation>Stationseinstellungen</translation>
    </message>
    <message>
        <source>Station name</source>
        <translation>Stationsname</translation>
    </message>
    <message>
        <source>Line 3</source>
        <translation>Linie 3</translation>
    </message>
    <message>
        <source>Target rate (units/h)</source>
        <translation>Sollleistung (Stück/h)</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>Tastatur</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>form_details</name>
    <message>
        <source>Line 3 details</source>
        <translation>Details Linie 3</translation>
    </message>
    <message>
        <source>Line 3 - packaging</source>
        <translation>Linie 3 - Verpackung</translation>
    </message>
    <message>
        <source>State: running</source>
        <translation>Zustand: läuft</translation>
    </message>
    <message>
        <source>Rate: 1 284 units/h</source>
        <translation>Leistung: 1 284 Stück/h</translation>
    </message>
    <message>
        <source>Shift: morning, since 06:00</source>
        <translation>Schicht: Frühschicht, seit 06:00</translation>
    </message>
    <message>
        <source>Closing this window releases it; the next double-click loads it afresh.</source>
        <translation>Schließen gibt dieses Fenster frei; der nächste Doppelklick lädt es neu.</translation>
    </message>
</context>
<context>
    <name>users_manager</name>
    <message>
        <source>Log in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>logout</name>
    <message>
        <source>Leave the station</source>
        <translation>Station verlassen</translation>
    </message>
    <message>
        <source>Enter your password to close the application.</source>
        <translation>Passwort eingeben, um die Anwendung zu schließen.</translation>
    </message>
    <message>
        <source>&lt;span style="color:#ff0000;"&gt;wrong password&lt;/span&gt;</source>
        <translation>&lt;span style="color:#ff0000;"&gt;falsches Passwort&lt;/span&gt;</translation>
    </message>
    <message>
        <source>Close application</source>
        <translation>Anwendung schließen</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>Bleiben</translation>
    </message>
</context>
<context>
    <name>kx_user_manager</name>
    <message>
        <source>User administration</source>
        <translation>Benutzerverwaltung</translation>
    </message>
    <message>
        <source>Logged in:</source>
        <translation>Angemeldet:</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Aktuelles Passwort</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>New password again</source>
        <translation>Neues Passwort wiederholen</translation>
    </message>
    <message>
        <source>Change password</source>
        <translation>Passwort ändern</translation>
    </message>
    <message>
        <source>New account</source>
        <translation>Neues Konto</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>Stufe</translation>
    </message>
    <message>
        <source>1 (operator)</source>
        <translation>1 (Bediener)</translation>
    </message>
    <message>
        <source>2 (operator)</source>
        <translation>2 (Bediener)</translation>
    </message>
    <message>
        <source>3 (operator)</source>
        <translation>3 (Bediener)</translation>
    </message>
    <message>
        <source>4 (operator)</source>
        <translation>4 (Bediener)</translation>
    </message>
    <message>
        <source>5 (administrator)</source>
        <translation>5 (Verwalter)</translation>
    </message>
    <message>
        <source>6 (administrator)</source>
        <translation>6 (Verwalter)</translation>
    </message>
    <message>
        <source>7 (administrator)</source>
        <translation>7 (Verwalter)</translation>
    </message>
    <message>
        <source>8 (administrator)</source>
        <translation>8 (Verwalter)</translation>
    </message>
    <message>
        <source>9 (administrator)</source>
        <translation>9 (Verwalter)</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>Konto anlegen</translation>
    </message>
    <message>
        <source>New accounts start with the first password. Double-click an account to delete it.</source>
        <translation>Neue Konten beginnen mit dem Erstpasswort. Doppelklick auf ein Konto löscht es.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Benutzer</translation>
    </message>
</context>
<context>
    <name>KxMainDemo</name>
    <message>
        <source>Demo station</source>
        <translation>Demostation</translation>
    </message>
    <message>
        <source>Moving bars</source>
        <translation>Laufende Balken</translation>
    </message>
    <message>
        <source>Rings</source>
        <translation>Ringe</translation>
    </message>
    <message>
        <source>Checkerboard</source>
        <translation>Schachbrett</translation>
    </message>
    <message>
        <source>Test chart</source>
        <translation>Testbild</translation>
    </message>
    <message>
        <source>Demo module started</source>
        <translation>Demomodul gestartet</translation>
    </message>
    <message>
        <source>%1 (level %2)</source>
        <translation>%1 (Stufe %2)</translation>
    </message>
    <message>
        <source>Language: %1</source>
        <translation>Sprache: %1</translation>
    </message>
</context>
<context>
    <name>panel_head</name>
    <message>
        <source>Details…</source>
        <translation>Details…</translation>
    </message>
</context>
<context>
    <name>sign</name>
    <message>
        <source>Signature</source>
        <translation>Signatur</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>Kennung</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Grund</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>Signieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
</TS>
