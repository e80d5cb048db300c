<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar" sourcelanguage="en">
<context>
    <name>main_form</name>
    <message>
        <source>Title</source>
        <translation>عنوان</translation>
    </message>
</context>
</TS>
